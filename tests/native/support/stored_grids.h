#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "results/stored_results.h"

namespace kv::test {

// An axis of `count` positions from `start` by `increment`.
inline results::ScanAxis axis_of(std::int64_t start, std::int64_t increment, std::uint64_t count) {
  const auto end = start + static_cast<std::int64_t>(count == 0 ? 0 : count - 1) * increment;
  return results::ScanAxis{start, end, increment, count};
}

// A grid as a downsampled load keeps it: `samples` holds `kept` values per position, y rows
// outer, x inner.
inline results::LoadedGrid compact_grid(results::ScanAxis x, results::ScanAxis y, std::uint64_t kept,
                                        const std::vector<float>& samples) {
  std::shared_ptr<float[]> buffer(new float[std::max<std::size_t>(samples.size(), 1)]);
  std::copy(samples.begin(), samples.end(), buffer.get());
  return results::LoadedGrid{x, y, x.count, kept, false, std::move(buffer)};
}

} // namespace kv::test
