#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "results/results_store.h"

namespace kv::archive {

// Packs the roots (files, and folders with everything below them) into a new project archive
// at `destination_file`, file entries bzip2-compressed. Holds the store's lock throughout and
// writes one "adding file ..." line per file to standard output. Returns the error text of
// the first failure; the archive written up to then stays on disk, complete.
std::optional<std::string> export_bzip2(ResultsStore& store, const std::vector<std::string>& roots,
                                        const std::string& destination_file);

// How an export runs, for benchmarks and tests: the threads that compress (0: one per core)
// and the clock reading in Unix seconds that the entries carry (none: the system clock).
struct ExportTuning {
  unsigned workers = 0;
  std::optional<std::int64_t> clock;
};
std::optional<std::string> export_bzip2(ResultsStore& store, const std::vector<std::string>& roots,
                                        const std::string& destination_file, const ExportTuning& tuning);

} // namespace kv::archive
