#pragma once

#include <span>

#include "results/report/identifier.h"

namespace kv::results {

// The position, depth, axes and tilt and skew of a spheroidal cavity. 4 rows; their setters write only when
// `defect.spheroidal_cavity` is present.
std::span<const ReportIdentifier> sphc_identifiers();

} // namespace kv::results
