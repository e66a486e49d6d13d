#pragma once

#include <span>

#include "results/report/identifier.h"

namespace kv::results {

// The position, depth, size, density and wave speeds of an elastic sphere. 3 rows; their setters write only
// when `defect.spherical_inclusion` is present.
std::span<const ReportIdentifier> esi_identifiers();

} // namespace kv::results
