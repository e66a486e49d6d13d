#pragma once

#include <span>
#include <string_view>

#include "results/report/identifier.h"

namespace kv::results {

// The phrase that names a probe of type SV, SH or L; its presence selects the swl rows.
inline constexpr std::string_view probe_type_phrase =
    "(SV type with beam angle:|SH type with beam angle:|L type with beam angle:)";

// The wave properties of an SV, SH or L probe: type, beam angle, size, rotation, elements and
// near field. 6 rows; their setters write only when `probe.waveProperties` is present.
std::span<const ReportIdentifier> swl_identifiers();

} // namespace kv::results
