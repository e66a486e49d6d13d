#pragma once

#include <span>
#include <string_view>

#include "results/report/identifier.h"

namespace kv::results {

// The phrase that names an immersion probe; its presence selects the immersion rows.
inline constexpr std::string_view immersion_phrase = "Immersion probe in a fluid with wave speed:";

// The fluid and placement of an immersion probe. 4 rows; their setters write only when
// `probe.immersionProperties` is present.
std::span<const ReportIdentifier> immersion_identifiers();

} // namespace kv::results
