/*
 * Tests the largest-triangle downsampling. downsample_lttb is checked against hand-worked cases,
 * including ties, NaN and threshold edges, and against a lone spike in flat data. LttbPlan, which
 * is built from a length and a threshold, reports kept() output slots and work_room() doubles,
 * then runs many A-scans at once through pointer arrays. It is checked against by_definition, a
 * bucket-by-bucket rewrite, on seeded data full of ties, NaN and negative infinity.
 */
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
  // Sizes must match before the loop, or indexing got past want's end.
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
  // Positions 1 and 998 sit next to the always-kept ends, 137 and 500 in the middle.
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

// The downsampling written out step by step from its definition, one bucket at a time.
std::vector<float> by_definition(const std::vector<float>& y, std::uint64_t t) {
  const std::size_t n = y.size();
  // Thresholds of 0 or at least the length return the input unchanged; 2 keeps only the two ends.
  if (t == 0 || t >= n) return y;
  if (t == 2) return {y.front(), y.back()};
  // The first and last points are always kept, so the middle n - 2 points are spread over t - 2
  // buckets: n = 7 and t = 4 gives buckets 2.5 points wide.
  const double every = static_cast<double>(n - 2) / static_cast<double>(t - 2);
  std::vector<float> out{y[0]};
  std::size_t a = 0;
  for (std::size_t i = 0; i + 2 < t; ++i) {
    const auto from = static_cast<std::size_t>(std::floor(static_cast<double>(i + 1) * every)) + 1;
    // The next bucket's end is clamped to n, so for the last bucket its mean is the final point
    // alone.
    const auto to = std::min(static_cast<std::size_t>(std::floor(static_cast<double>(i + 2) * every)) + 1, n);
    double sum_x = 0, sum_y = 0;
    for (std::size_t j = from; j < to; ++j) {
      sum_x += static_cast<double>(j);
      sum_y += y[j];
    }
    const double avg_x = sum_x / static_cast<double>(to - from),
                 avg_y = sum_y / static_cast<double>(to - from);
    const auto first = static_cast<std::size_t>(std::floor(static_cast<double>(i) * every)) + 1;
    const auto last = static_cast<std::size_t>(std::floor(static_cast<double>(i + 1) * every)) + 1;
    // Starting below zero lets the first candidate win even with area zero. The strict > keeps the
    // first of equal areas, and a NaN area never compares greater, so if all areas are NaN the
    // first candidate stays.
    double largest = -1;
    std::size_t chosen = first;
    for (std::size_t j = first; j < last; ++j) {
      const double xa = static_cast<double>(a), ya = y[a];
      const double area =
          std::abs((xa - avg_x) * (y[j] - ya) - (xa - static_cast<double>(j)) * (avg_y - ya)) * 0.5;
      if (area > largest) {
        largest = area;
        chosen = j;
      }
    }
    out.push_back(y[chosen]);
    // The point chosen here becomes the fixed corner for the next bucket.
    a = chosen;
  }
  out.push_back(y[n - 1]);
  return out;
}

// Many A-scans downsampled together, several side by side, keep what the definition keeps of
// each, for every number of A-scans and every kind of threshold.
TEST(Downsample, APlanForManyAScansKeepsWhatEachKeepsAlone) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::uint64_t n, threshold;
  };
  const std::vector<Case> cases{{2000, 500}, {2000, 3}, {1000, 999}, {7, 4},
                                {300, 2},    {300, 0},  {300, 301},  {97, 13}};
  for (const auto& c : cases) {
    for (std::size_t count : {1u, 3u, 4u, 9u}) {
      SCOPED_TRACE(::testing::Message() << c.n << " to " << c.threshold << ", " << count << " A-scans");
      std::vector<std::vector<float>> scans(count);
      // A seeded linear congruential step makes each case's data the same on every run, and
      // different for each count of A-scans.
      unsigned seed = static_cast<unsigned>(c.n * 31 + count);
      for (auto& scan : scans)
        for (std::uint64_t j = 0; j < c.n; ++j) {
          seed = seed * 1103515245u + 12345u;
          const unsigned r = seed >> 16;
          // Mostly small integers (equal areas, so ties), some NaN and infinities.
          scan.push_back(r % 97 == 0 ? nan : r % 89 == 0 ? -inf : static_cast<float>(r % 7) - 3.0f);
        }
      const results::LttbPlan plan(c.n, c.threshold);
      // Filled with 12345 so that any slot run does not write shows as a mismatch.
      std::vector<std::vector<float>> outs(count, std::vector<float>(plan.kept(), 12345.0f));
      std::vector<const float*> in;
      std::vector<float*> out;
      for (std::size_t s = 0; s < count; ++s) {
        in.push_back(scans[s].data());
        out.push_back(outs[s].data());
      }
      // The plan states how much scratch room it needs, and the caller provides it.
      std::vector<double> room(plan.work_room());
      plan.run(in.data(), out.data(), count, room.data());
      for (std::size_t s = 0; s < count; ++s) {
        SCOPED_TRACE(s);
        expect_samples(outs[s], by_definition(scans[s], c.threshold));
      }
    }
  }
}

} // namespace
} // namespace kv::test
