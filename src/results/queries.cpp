#include "results/queries.h"

#include "results/view_keys.h"

namespace kv::results {

namespace {

template <typename Map>
typename Map::mapped_type copy_or_empty(ResultsStore& store, const Map& map, const std::string& key) {
  std::lock_guard guard(store.lock);
  auto it = map.find(key);
  if (it == map.end()) return {};
  return it->second;
}

} // namespace

ResultsMetadata loaded_results_metadata(ResultsStore& store) {
  std::lock_guard guard(store.lock);
  return store.metadata;
}

std::vector<TopPoint> loaded_results_top(ResultsStore& store) {
  std::lock_guard guard(store.lock);
  return store.top;
}

SignalView loaded_results_signal(ResultsStore& store, std::int32_t x, std::int32_t y) {
  return copy_or_empty(store, store.signals, signal_key(x, y));
}

SectionView loaded_results_side(ResultsStore& store, std::int32_t y) {
  return copy_or_empty(store, store.side, side_key(y));
}

SectionView loaded_results_front(ResultsStore& store, std::int32_t x) {
  return copy_or_empty(store, store.front, front_key(x));
}

} // namespace kv::results
