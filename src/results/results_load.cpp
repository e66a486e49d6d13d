#include "results/results_load.h"

#include <new>

#include "base/native_path.h"
#include "results/report/report_parser.h"
#include "results/scan_grid.h"

namespace kv::results {

Result<> results_load(StoredResults& results, std::string_view path, std::uint64_t downsample) {
  std::vector<TopPoint>().swap(results.top); // emptied and released before anything can fail
  // A NUL would cut the folder short at the file system and load another run.
  if (holds_nul(path)) return Failure{std::string(unreadable_report_text)};
  if (downsample == 0) return Failure{"Invalid downsample factor 0: it must be at least 1"};
  try {
    ResultsMetadata record;
    if (auto parsed = parse_report(std::string(path) + "\\utPelmin.txt", record); !parsed.ok()) return parsed;
    results.metadata = record;
    return load_scan_data(results, path, downsample);
  } catch (const std::bad_alloc&) {
    std::vector<TopPoint>().swap(results.top);
    return Failure{"Not enough memory to load the result"};
  }
}

} // namespace kv::results
