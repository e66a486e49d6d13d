/*
 * Rebuilds an axis in whole numbers: start, end and increment are truncated toward zero with
 * saturation, then the positions run from the start by the increment up to and including the end.
 * For 0.9, 5.7 and 2.5 this gives 0, 5 and 2, so the positions are 0, 2 and 4.
 */
#include "scan_grid.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace quorsix {

std::int32_t to_axis_integer(float value) {
  if (std::isnan(value)) return 0;
  double t = std::trunc(static_cast<double>(value));
  if (t >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (t <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(t);
}

std::vector<std::int32_t> axis_positions(float start, float end, float increment) {
  std::int64_t s = to_axis_integer(start);
  std::int64_t e = to_axis_integer(end);
  std::int64_t i = to_axis_integer(increment);
  std::vector<std::int32_t> out;
  // From the start by the increment, up to and including the end, in 64-bit arithmetic.
  if (i > 0) {
    // The 64-bit counter lets a step past the int32 limit end the loop instead of wrapping; every
    // value pushed lies between s and e, so the cast keeps it.
    for (std::int64_t v = s; v <= e; v += i)
      out.push_back(static_cast<std::int32_t>(v));
  } else if (i < 0) {
    for (std::int64_t v = s; v >= e; v += i)
      out.push_back(static_cast<std::int32_t>(v));
  }
  return out;
}

} // namespace quorsix
