#include "results/queries.h"

#include "results/view_keys.h"

namespace kv::results {

namespace {

template <typename Map> typename Map::mapped_type copy_or_empty(const Map& map, const std::string& key) {
  auto it = map.find(key);
  if (it == map.end()) return {};
  return it->second;
}

} // namespace

SignalView stored_signal(const StoredResults& results, std::int32_t x, std::int32_t y) {
  return copy_or_empty(results.signals, signal_key(x, y));
}

SectionView stored_side(const StoredResults& results, std::int32_t y) {
  return copy_or_empty(results.side, side_key(y));
}

SectionView stored_front(const StoredResults& results, std::int32_t x) {
  return copy_or_empty(results.front, front_key(x));
}

} // namespace kv::results
