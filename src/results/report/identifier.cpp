#include "results/report/identifier.h"

#include <charconv>
#include <limits>
#include <system_error>

namespace kv::results {

float value_float(std::string_view text) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  float value = 0;
  auto [end, error] = std::from_chars(first, last, value);
  if (error == std::errc() && end == last) return value;
  if (error != std::errc::result_out_of_range) return 0;
  // from_chars leaves the value unset when it is out of range; the correctly rounded result
  // is then an infinity or zero, decided by whether a significant digit stands before the
  // decimal point.
  const bool negative = !text.empty() && text.front() == '-';
  bool whole_digits = false;
  for (char c : text) {
    if (c == '.') break;
    if (c >= '1' && c <= '9') whole_digits = true;
  }
  const float magnitude = whole_digits ? std::numeric_limits<float>::infinity() : 0.0f;
  return negative ? -magnitude : magnitude;
}

} // namespace kv::results
