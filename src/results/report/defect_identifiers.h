#pragma once

#include <span>

#include "results/report/identifier.h"

namespace kv::results {

// The rows of the engine's report for each kind of defect. The rows of one kind write only
// into its own part of `defect`, and only when the load has marked that part present.

// The position, depth and diameter of a spherical cavity. 3 rows.
std::span<const ReportIdentifier> sc_identifiers();
// The position, depth, size, density and wave speeds of an elastic sphere. 3 rows.
std::span<const ReportIdentifier> esi_identifiers();
// The position, depth, diameter and tilt and skew of a penny-shaped crack. 4 rows.
std::span<const ReportIdentifier> cc_identifiers();
// The position, depth, axes and tilt and skew of a spheroidal cavity. 4 rows.
std::span<const ReportIdentifier> sphc_identifiers();
// The position, depth, sides and tilt of a rectangular open crack. 3 rows.
std::span<const ReportIdentifier> rc_identifiers();
// The position, depth, width and tilt of a strip-like open crack. 3 rows.
std::span<const ReportIdentifier> slc_identifiers();
// The position, depth and diameter of a side-drilled hole. 3 rows.
std::span<const ReportIdentifier> sdh_identifiers();
// The position, back-surface depth, width and both tilts of a surface-breaking strip-like
// open crack. 5 rows.
std::span<const ReportIdentifier> sbsl_identifiers();

} // namespace kv::results
