#pragma once

#include <string>

#include "results/results_store.h"

namespace kv {

// A side or front view as its reply: [[position, sample index, value], ...], compact.
std::string section_view_json(const SectionView& view);

} // namespace kv
