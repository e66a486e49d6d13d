#pragma once

#include <span>
#include <string>

#include "base/json_writer.h"

#include "results/stored_results.h"

namespace kv {

// A side or front view as its reply: [[position, sample index, value], ...], compact.
std::string section_view_json(const SectionView& view);

// The view replies as rows of floats, whose JSON text is the reply above (json_float_rows).
FloatRows section_view_rows(const SectionView& view);
FloatRows top_rows(std::span<const TopPoint> points);
FloatRows signal_rows(const SignalView& signal);

} // namespace kv
