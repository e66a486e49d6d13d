#pragma once

#include <span>

#include "results/report/identifier.h"

namespace kv::results {

// The position, depth and diameter of a side-drilled hole. 3 rows; their setters write only when
// `defect.side_drilled_hole` is present.
std::span<const ReportIdentifier> sdh_identifiers();

} // namespace kv::results
