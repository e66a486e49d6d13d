#pragma once

#include <span>
#include <string>

#include "base/json_writer.h"

#include "results/stored_results.h"

namespace kv {

// The view replies as rows of floats, whose JSON text (json_float_rows) is the reply: a side or
// front view as [[position, sample index, value], ...], compact.
FloatRows section_view_rows(const SectionView& view);
FloatRows top_rows(std::span<const TopPoint> points);
FloatRows signal_rows(const SignalView& signal);

} // namespace kv
