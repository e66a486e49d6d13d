#pragma once

#include <cstdint>

#include "results/stored_results.h"

namespace kv::results {

// Copies of the stored views; an empty one when nothing is stored for the key. A copied A-scan
// or view shares the load's never-changing samples, so it may be written out once the shared
// store's lock is released.
SignalView stored_signal(const StoredResults& results, std::int32_t x, std::int32_t y);
SectionView stored_side(const StoredResults& results, std::int32_t y);
SectionView stored_front(const StoredResults& results, std::int32_t x);

} // namespace kv::results
