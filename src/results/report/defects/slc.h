#pragma once

#include <span>

#include "results/report/identifier.h"

namespace kv::results {

// The position, depth, width and tilt of a strip-like open crack. 3 rows; their setters write only when
// `defect.strip_like_crack` is present.
std::span<const ReportIdentifier> slc_identifiers();

} // namespace kv::results
