#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "results/report/metadata.h"
#include "results/stored_results.h"

namespace kv::results {

// A report axis value as a whole scan coordinate: truncated toward zero, NaN as 0, values
// beyond the 32-bit range as the nearest limit.
std::int32_t axis_coordinate(float value);

// A C-scan header value as an unsigned count: truncated toward zero, negative and NaN as 0,
// values beyond the 64-bit range as the largest 64-bit value.
std::uint64_t header_count(float value);

// The second phase of a load, once the report's record is stored: builds the scan grid from
// the stored record, reads the C-scan and A-scan files of the run folder `path` and fills the
// top list, the header values of the record and the signal, side and front views. Fails with
// the error text of the first failure.
Result<> load_scan_data(StoredResults& store, std::string_view path, std::uint64_t downsample);

} // namespace kv::results
