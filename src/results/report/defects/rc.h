#pragma once

#include <span>

#include "results/report/identifier.h"

namespace kv::results {

// The position, depth, sides and tilt of a rectangular open crack. 3 rows; their setters write only when
// `defect.rectangular_crack` is present.
std::span<const ReportIdentifier> rc_identifiers();

} // namespace kv::results
