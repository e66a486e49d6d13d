#pragma once

#include <span>

#include "results/report/identifier.h"

namespace kv::results {

// The parameters that every report states: wave speeds, scan axes, probe frequency and
// bandwidth, couplant, calibration, number of frequencies, time gate, accuracy, true probe
// angle and maximum output. 11 rows, in load order.
std::span<const ReportIdentifier> shared_identifiers();

} // namespace kv::results
