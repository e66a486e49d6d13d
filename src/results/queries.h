#pragma once

#include <cstdint>
#include <vector>

#include "results/results_store.h"

namespace kv::results {

// Copies of what loads left in the store; an empty list when nothing is stored for the key.
// A copied A-scan or view shares the load's never-changing samples, so it may be written out
// after the lock is released.
ResultsMetadata loaded_results_metadata(ResultsStore& store);
std::vector<TopPoint> loaded_results_top(ResultsStore& store);
SignalView loaded_results_signal(ResultsStore& store, std::int32_t x, std::int32_t y);
SectionView loaded_results_side(ResultsStore& store, std::int32_t y);
SectionView loaded_results_front(ResultsStore& store, std::int32_t x);

} // namespace kv::results
