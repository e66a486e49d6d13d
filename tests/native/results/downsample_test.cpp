#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

#include "results/downsample.h"

namespace kv::test {
namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// Compares with NaN equal to NaN.
void expect_samples(const std::vector<float>& got, const std::vector<float>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    if (std::isnan(want[i]))
      EXPECT_TRUE(std::isnan(got[i])) << "at " << i;
    else
      EXPECT_EQ(got[i], want[i]) << "at " << i;
  }
}

TEST(Downsample, KeepsThePointOfLargestTriangleInEachBucket) {
  struct Case {
    const char* name;
    std::vector<float> samples;
    std::uint64_t threshold;
    std::vector<float> kept;
  };
  const std::vector<Case> cases{
      // every = 2.5: bucket 0 picks from P1, P2 against the mean of P3..P5, bucket 1 from P3..P5
      // against P6 alone.
      {"seven to four", {0, 1, 10, 2, 3, 4, 0}, 4, {0, 10, 2, 0}},
      // Five to three: one bucket of P1..P3 against P4; the area is 2|y|.
      {"largest area", {0, 1, -7, 3, 0}, 3, {0, -7, 0}},
      {"tie goes to the first", {0, 5, -5, 1, 0}, 3, {0, 5, 0}},
      {"tie goes to the first, reversed", {0, -5, 5, 1, 0}, 3, {0, -5, 0}},
      {"NaN never wins", {0, nan, 3, 1, 0}, 3, {0, 3, 0}},
      {"all NaN: the first candidate", {0, nan, nan, nan, 0}, 3, {0, nan, 0}},
      {"NaN in the mean: the first candidate", {0, 1, 2, 3, nan}, 3, {0, 1, nan}},
      {"threshold 2 keeps the ends", {4, 9, 1, 7}, 2, {4, 7}},
      {"threshold 0 keeps all", {4, 9, 1, 7}, 0, {4, 9, 1, 7}},
      {"threshold at the length keeps all", {4, 9, 1, 7}, 4, {4, 9, 1, 7}},
      {"threshold above the length keeps all", {4, 9, 1, 7}, 50, {4, 9, 1, 7}},
      {"nothing to keep", {}, 3, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_samples(results::downsample_lttb(c.samples, c.threshold), c.kept);
  }
}

// A lone spike in a flat signal survives any downsampling, wherever it stands.
TEST(Downsample, KeepsALoneSpike) {
  for (std::size_t at : {1u, 137u, 500u, 998u}) {
    SCOPED_TRACE(at);
    std::vector<float> samples(1000, 0.0f);
    samples[at] = 7.5f;
    const auto kept = results::downsample_lttb(samples, 50);
    ASSERT_EQ(kept.size(), 50u);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), 7.5f), 1);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), 0.0f), 49);
  }
}

} // namespace
} // namespace kv::test
