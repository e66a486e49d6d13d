#pragma once

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "results/interfaces/metadata.h"

namespace kv {

// One point of the C-scan: the whole scan coordinates and the value.
struct TopPoint {
  float x, y, value;
};
// One point of a side view (position = x) or front view (position = y).
struct ViewPoint {
  float position, sample, value;
};

// Compression methods of archive entries, by their zip method numbers.
enum class CompressionMethod : std::uint16_t { Stored = 0, Deflate = 8, Bzip2 = 12 };

// All run-time data of the native side, behind one lock. Every field is read and written only
// while `lock` is held; commands take it with a std::lock_guard.
struct ResultsStore {
  std::mutex lock;
  std::vector<std::string> logs; // JSON text of each log entry, oldest first
  results::ResultsMetadata metadata;
  std::vector<TopPoint> top;
  std::unordered_map<std::string, std::vector<float>> signals; // key X<x>Y<y>
  std::unordered_map<std::string, std::vector<ViewPoint>> side;  // key Y<y>
  std::unordered_map<std::string, std::vector<ViewPoint>> front; // key X<x>
  CompressionMethod compression_method = CompressionMethod::Bzip2;
};

} // namespace kv
