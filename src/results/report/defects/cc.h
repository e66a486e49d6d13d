#pragma once

#include <span>

#include "results/report/identifier.h"

namespace kv::results {

// The position, depth, diameter and tilt and skew of a penny-shaped crack. 4 rows; their setters write only
// when `defect.circular_crack` is present.
std::span<const ReportIdentifier> cc_identifiers();

} // namespace kv::results
