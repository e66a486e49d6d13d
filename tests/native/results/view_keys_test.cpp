/*
 * Checks how the three result-view keys write grid positions: the signal key joins X and Y, the
 * side key holds only Y, and the front key only X. Each is in plain signed decimal with no
 * padding, right out to the lowest and highest 64-bit values.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "results/view_keys.h"

namespace kv::test {
namespace {

TEST(ViewKeys, PositionsInSignedDecimalUpToThe64BitLimits) {
  constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
  constexpr auto highest = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::int64_t x, y;
    std::string signal, side, front;
  };
  // The last case takes both int64 limits at once, so the minus sign and all nineteen digits of
  // each extreme must come through the key builders untouched.
  for (const Case& c : std::vector<Case>{
           {0, 0, "X0Y0", "Y0", "X0"},
           {-4, 6, "X-4Y6", "Y6", "X-4"},
           {300, -300, "X300Y-300", "Y-300", "X300"},
           {lowest, highest, "X-9223372036854775808Y9223372036854775807", "Y9223372036854775807",
            "X-9223372036854775808"},
       }) {
    // Tagging each case with its expected signal key names the failing row in the test output.
    SCOPED_TRACE(c.signal);
    EXPECT_EQ(results::signal_key(c.x, c.y), c.signal);
    EXPECT_EQ(results::side_key(c.y), c.side);
    EXPECT_EQ(results::front_key(c.x), c.front);
  }
}

} // namespace
} // namespace kv::test
