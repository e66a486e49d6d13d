#pragma once

#include <span>

#include "results/report/identifier.h"

namespace kv::results {

// The position, depth and diameter of a spherical cavity. 3 rows; their setters write only when
// `defect.spherical_cavity` is present.
std::span<const ReportIdentifier> sc_identifiers();

} // namespace kv::results
