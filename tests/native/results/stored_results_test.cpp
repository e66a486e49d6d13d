#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "results/stored_results.h"
#include "results/view_keys.h"
#include "support/stored_grids.h"

namespace kv::test {
namespace {

// Keys compare as exact texts: only the text the key writers make for a stored position finds
// its view, as in a map keyed by those texts; every other spelling of the same numbers, and
// numbers that wrap to a stored one in 32 bits, find nothing.
TEST(StoredResults, OnlyTheExactTextOfAKeyFindsItsView) {
  // x -10, 0, 10 and y -7, 1; A-scan (kx, ky) holds kx * 10 + ky and ky.
  results::StoredResults stored;
  std::vector<float> samples;
  for (int ky = 0; ky < 2; ++ky)
    for (int kx = 0; kx < 3; ++kx)
      samples.insert(samples.end(), {static_cast<float>(kx * 10 + ky), static_cast<float>(ky)});
  stored.add_grid(compact_grid(axis_of(-10, 10, 3), axis_of(-7, 8, 2), 2, samples));
  // The keys that maps filled by the writers would hold.
  std::set<std::string> signal_keys, side_keys, front_keys;
  for (std::int64_t y : {-7, 1}) {
    side_keys.insert(results::side_key(y));
    for (std::int64_t x : {-10, 0, 10})
      signal_keys.insert(results::signal_key(x, y));
  }
  for (std::int64_t x : {-10, 0, 10})
    front_keys.insert(results::front_key(x));

  struct Case {
    std::string text;
    bool signal, side, front;
  };
  const std::vector<Case> cases{
      {"X0Y1", true, false, false},
      {"X-10Y-7", true, false, false},
      {"X10Y1", true, false, false},
      {"Y1", false, true, false},
      {"Y-7", false, true, false},
      {"X0", false, false, true},
      {"X-10", false, false, true},
      {"X-0Y1", false, false, false},
      {"X00Y1", false, false, false},
      {"X01Y1", false, false, false},
      {"X+0Y1", false, false, false},
      {"X0Y+1", false, false, false},
      {"X0Y01", false, false, false},
      {"X-010Y1", false, false, false},
      {"X--10Y1", false, false, false},
      {" X0Y1", false, false, false},
      {"X0Y1 ", false, false, false},
      {"X0 Y1", false, false, false},
      {"X0Y1\n", false, false, false},
      {std::string("X0Y1\0", 5), false, false, false},
      {"x0y1", false, false, false},
      {"X0y1", false, false, false},
      {"X0Y1Y1", false, false, false},
      {"Y1X0", false, false, false},
      {"X10.0Y1", false, false, false},
      {"X1e1Y1", false, false, false},
      {"X0Y", false, false, false},
      {"XY1", false, false, false},
      {"X-Y1", false, false, false},
      {"X", false, false, false},
      {"Y", false, false, false},
      {"-", false, false, false},
      {"", false, false, false},
      {"Y-07", false, false, false},
      {"Y+1", false, false, false},
      {"Y 1", false, false, false},
      {"X-0", false, false, false},
      {"X+10", false, false, false},
      {"X10 ", false, false, false},
      // Between and beyond the positions.
      {"X5Y1", false, false, false},
      {"X20Y1", false, false, false},
      {"X-20Y-7", false, false, false},
      {"Y0", false, false, false},
      {"Y9", false, false, false},
      // 2^32 + 10 and 2^32 + 1 wrap to 10 and 1 in 32 bits; 2^64 and below -2^63 overflow 64.
      {"X4294967306Y1", false, false, false},
      {"Y4294967297", false, false, false},
      {"X-4294967306", false, false, false},
      {"X18446744073709551616Y1", false, false, false},
      {"X-9223372036854775809Y1", false, false, false},
      {"X-9223372036854775808Y9223372036854775807", false, false, false},
      {"X18446744073709551626", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("\"" + c.text + "\"");
    // The table against the maps the key writers would have filled.
    EXPECT_EQ(signal_keys.count(c.text) == 1, c.signal);
    EXPECT_EQ(side_keys.count(c.text) == 1, c.side);
    EXPECT_EQ(front_keys.count(c.text) == 1, c.front);

    EXPECT_EQ(stored.signals.contains(c.text), c.signal);
    EXPECT_EQ(stored.side.contains(c.text), c.side);
    EXPECT_EQ(stored.front.contains(c.text), c.front);
    EXPECT_EQ(stored.signals.find(c.text).has_value(), c.signal);
    EXPECT_EQ(stored.side.find(c.text).has_value(), c.side);
    EXPECT_EQ(stored.front.find(c.text).has_value(), c.front);
  }

  EXPECT_EQ(stored.signals.at("X0Y1"), std::vector<float>({11.0f, 1.0f}));
  EXPECT_EQ(stored.signals.at("X-10Y-7"), std::vector<float>({0.0f, 0.0f}));
  const SectionView side = stored.side.at("Y1");
  EXPECT_EQ(side.positions, std::vector<float>({-10.0f, 0.0f, 10.0f}));
  ASSERT_EQ(side.scans.size(), 3u);
  EXPECT_EQ(side.scans[2], std::vector<float>({21.0f, 1.0f}));
  const SectionView front = stored.front.at("X10");
  EXPECT_EQ(front.positions, std::vector<float>({-7.0f, 1.0f}));
  ASSERT_EQ(front.scans.size(), 2u);
  EXPECT_EQ(front.scans[0], std::vector<float>({20.0f, 0.0f}));
  EXPECT_THROW(stored.signals.at("X-0Y1"), std::out_of_range);
  EXPECT_THROW(stored.side.at("Y01"), std::out_of_range);
  EXPECT_EQ(stored.signals.size(), signal_keys.size());
  EXPECT_EQ(stored.side.size(), side_keys.size());
  EXPECT_EQ(stored.front.size(), front_keys.size());
}

// The keys at the ends of the 32-bit range, where a position's distance from the axis start
// does not fit 32 bits.
TEST(StoredResults, PositionsAtTheEndsOfTheThirtyTwoBitRangeAreFound) {
  results::StoredResults stored;
  stored.add_grid(compact_grid(axis_of(-2147483648LL, 4294967295LL, 2), axis_of(2147483647LL, -1, 2), 1,
                               {1.0f, 2.0f, 3.0f, 4.0f}));
  struct Case {
    std::string text;
    std::vector<float> scan; // empty: nothing stored
  };
  for (const Case& c : std::vector<Case>{{"X-2147483648Y2147483647", {1.0f}},
                                         {"X2147483647Y2147483647", {2.0f}},
                                         {"X-2147483648Y2147483646", {3.0f}},
                                         {"X2147483647Y2147483646", {4.0f}},
                                         {"X0Y2147483647", {}},
                                         {"X-1Y2147483647", {}},
                                         {"X2147483647Y-2147483648", {}}}) {
    SCOPED_TRACE(c.text);
    const auto found = stored.signals.find(c.text);
    ASSERT_EQ(found.has_value(), !c.scan.empty());
    if (found) {
      EXPECT_EQ(*found, c.scan);
    }
  }
}

} // namespace
} // namespace kv::test
