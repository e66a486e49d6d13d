#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "results/report/metadata.h"

namespace kv::results {

// Stores the values of one report parameter into the record being built. It receives exactly
// `value_count` texts, in the order in which they stand in the report, and never fails.
using ValueSetter = void (*)(ResultsMetadata& record, std::span<const std::string> values);

// One parameter of the engine's report: the phrase that anchors it, the form of one value,
// how many values must follow within how many bytes after the phrase, whether the phrase may
// be missing, and where the values go. The report parser is the only code that reads these.
struct ReportIdentifier {
  std::string_view phrase_pattern; // regular expression; its first match anchors the row
  ValueSetter value_setter;
  std::string_view value_pattern; // regular expression of one value
  std::uint64_t value_count;
  std::uint64_t search_window; // bytes after the end of the phrase match
  bool may_be_absent;
};

// The nearest 32-bit float to a decimal text ("-12.5", ".5", "02"), correctly rounded; a
// magnitude beyond the float range gives an infinity, one below it zero. The value patterns
// admit only ASCII digits, '.' and '-', so every text that reaches a setter converts; any
// other text gives 0.
float value_float(std::string_view text);

} // namespace kv::results
