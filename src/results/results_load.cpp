#include "results/results_load.h"

#include <mutex>
#include <new>

#include "results/report/report_parser.h"
#include "results/scan_grid.h"

namespace kv::results {

std::optional<std::string> results_load(ResultsStore& store, std::string_view path,
                                        std::uint64_t downsample) {
  std::lock_guard guard(store.lock);
  std::vector<TopPoint>().swap(store.top); // emptied and released before anything can fail
  if (downsample == 0) return "Invalid downsample factor 0: it must be at least 1";
  try {
    ResultsMetadata record;
    if (auto error = parse_report(std::string(path) + "\\utPelmin.txt", record)) return error;
    store.metadata = record;
    return load_scan_data(store, path, downsample);
  } catch (const std::bad_alloc&) {
    std::vector<TopPoint>().swap(store.top);
    return "Not enough memory to load the result";
  }
}

} // namespace kv::results
