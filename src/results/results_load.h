#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "results/stored_results.h"

namespace kv::results {

// Loads one finished engine run from the folder `path` into `results`: the report
// "utPelmin.txt" becomes the metadata record, "utPelmin-C.dat" the top list, and every A-scan
// of "utPelmin-A.dat" is downsampled by `downsample` (1 keeps every sample) and stored with its
// side and front views. The file names are appended to the path text with "\". Fails with
// the one error text. Whatever happens, the top list is emptied first; a failed report leaves
// the earlier record in place.
Result<> results_load(StoredResults& results, std::string_view path, std::uint64_t downsample);

} // namespace kv::results
