#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "archive/export.h"
#include "log/log.h"
#include "results/stored_results.h"

namespace kv {

// All run-time data of the native side, behind one lock: the simulation log, what the last
// load left, and the compression method of exports. The functions of the log, results and
// archive layers take the part they work on and lock nothing; the dispatcher takes `lock` for
// each command as its lock table says, and no one else takes it.
struct ResultsStore {
  std::mutex lock;
  log::LogLines logs;
  results::StoredResults results;
  archive::CompressionMethod compression_method = archive::CompressionMethod::Bzip2;
};

} // namespace kv
