#pragma once

#include <span>

#include "results/report/identifier.h"

namespace kv::results {

// The position, back-surface depth, width and both tilts of a surface-breaking strip-like open crack. 5 rows;
// their setters write only when `defect.surface_breaking_strip_like_crack` is present.
std::span<const ReportIdentifier> sbsl_identifiers();

} // namespace kv::results
