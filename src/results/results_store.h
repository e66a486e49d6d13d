#pragma once

#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "results/report/metadata.h"

namespace kv {

// One point of the C-scan: the whole scan coordinates and the value.
struct TopPoint {
  float x, y, value;
};
// One point of a side view (position = x) or front view (position = y).
struct ViewPoint {
  float position, sample, value;
};

// A side view (along x at one y) or front view (along y at one x), kept compactly: the stored
// A-scans of the line back to back. Point k of A-scan i is
// [positions[i], k, values[starts[i] + k]]; starts has one more entry than positions.
struct SectionView {
  std::vector<float> positions;
  std::vector<std::size_t> starts{0};
  std::vector<float> values;

  void append(float position, const std::vector<float>& scan) {
    positions.push_back(position);
    values.insert(values.end(), scan.begin(), scan.end());
    starts.push_back(values.size());
  }
  std::size_t size() const { return values.size(); }
  // The view as [position, sample index, value] points, in order.
  std::vector<ViewPoint> points() const {
    std::vector<ViewPoint> out;
    out.reserve(values.size());
    for (std::size_t i = 0; i < positions.size(); ++i)
      for (std::size_t k = starts[i]; k < starts[i + 1]; ++k)
        out.push_back({positions[i], static_cast<float>(k - starts[i]), values[k]});
    return out;
  }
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
  std::unordered_map<std::string, SectionView> side;           // key Y<y>
  std::unordered_map<std::string, SectionView> front;          // key X<x>
  CompressionMethod compression_method = CompressionMethod::Bzip2;
};

} // namespace kv
