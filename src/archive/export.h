#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace kv::archive {

// Compression methods of the file entries of a project archive, by their zip method numbers:
// the two that the archive writer writes.
enum class CompressionMethod : std::uint16_t { Stored = 0, Bzip2 = 12 };

// How an export runs, for benchmarks and tests: the threads that compress (0: one per core)
// and the clock reading in Unix seconds that the entries carry (none: the system clock).
struct ExportTuning {
  unsigned workers = 0;
  std::optional<std::int64_t> clock;
};

// Packs the roots (files, and folders with everything below them) into a new project archive
// at `destination_file`, file entries compressed by `method`. Writes one "adding file ..."
// line per file to standard output. The archive is written beside `destination_file` and
// renamed over it once complete and synced. Fails with the error text of the first failure;
// the new file is then removed and whatever was at `destination_file` stays as it was.
Result<> export_archive(const std::vector<std::string>& roots, const std::string& destination_file,
                        CompressionMethod method, const ExportTuning& tuning = {});

} // namespace kv::archive
