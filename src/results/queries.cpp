/*
 * Looks up a stored A-scan, side view or front view by the key built from its coordinates, and
 * gives a default-constructed view when the key is missing.
 */
#include "results/queries.h"

#include "results/view_keys.h"

namespace kv::results {

SignalView stored_signal(const StoredResults& results, std::int32_t x, std::int32_t y) {
  return results.signals.find(signal_key(x, y)).value_or(SignalView());
}

SectionView stored_side(const StoredResults& results, std::int32_t y) {
  return results.side.find(side_key(y)).value_or(SectionView());
}

SectionView stored_front(const StoredResults& results, std::int32_t x) {
  return results.front.find(front_key(x)).value_or(SectionView());
}

} // namespace kv::results
