// The scan grid as the results loader rebuilds it from the report's axis values: whole-number
// positions, and the A-scan of position numbers (kx, ky) at index (kx + nx * ky) * samples.
#pragma once

#include <cstdint>
#include <vector>

namespace quorsix {

// Truncates toward zero; NaN gives 0, values beyond the 32-bit range the nearest limit.
std::int32_t to_axis_integer(float value);

// Positions of one axis as the loader walks it: from the start by the increment up to and
// including the end. Empty when the start lies beyond the end in the increment's direction or
// the increment truncates to 0.
std::vector<std::int32_t> axis_positions(float start, float end, float increment);

} // namespace quorsix
