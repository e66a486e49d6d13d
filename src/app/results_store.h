#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "archive/export.h"
#include "log/log.h"
#include "results/stored_results.h"

namespace kv {

// Not only results: the whole run-time data of the native side, in one record behind one
// mutex. It holds the simulation log's lines, what the loads of engine results left (the record,
// the top list and the stored views), and the compression method of project archives. It is one
// record because the pages' commands touch these parts in turn from several threads, and one
// lock taken by one hand (the dispatcher, for each command as its lock table says) leaves no
// order of locks to get wrong; the functions of the log, results and archive layers take only
// the part they work on and lock nothing.
struct ResultsStore {
  std::mutex lock;
  log::LogLines logs;
  results::StoredResults results;
  archive::CompressionMethod compression_method = archive::CompressionMethod::Bzip2;
};

} // namespace kv
