#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

#include "results/scan_grid.h"
#include "results/stored_results.h"
#include "support/result_text.h"
#include "support/run_folder_writer.h"
#include "support/stored_grids.h"

namespace kv::test {
namespace {

using results::ScanAxis;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr std::int32_t i32_min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t i32_max = std::numeric_limits<std::int32_t>::max();

TEST(ScanGrid, AxisAndHeaderValuesTruncateTowardZeroAndClampToTheirRange) {
  struct Axis {
    float value;
    std::int32_t coordinate;
  };
  for (const Axis& c : std::vector<Axis>{{10.9f, 10},
                                         {-10.9f, -10},
                                         {nan, 0},
                                         {3e9f, i32_max},
                                         {-3e9f, i32_min},
                                         {2147483520.0f, 2147483520},
                                         {-0.5f, 0}})
    EXPECT_EQ(results::axis_coordinate(c.value), c.coordinate) << c.value;
  struct Header {
    float value;
    std::uint64_t count;
  };
  for (const Header& c : std::vector<Header>{{512.7f, 512},
                                             {-3, 0},
                                             {nan, 0},
                                             {1e30f, std::numeric_limits<std::uint64_t>::max()},
                                             {-std::numeric_limits<float>::infinity(), 0}})
    EXPECT_EQ(results::header_count(c.value), c.count) << c.value;
}

TEST(ScanGrid, AxesWalkFromStartByTheirIncrementUpToTheirEnd) {
  struct Case {
    results::AxisRange range;
    std::vector<std::int64_t> positions; // empty when the axis yields none
    bool inconsistent;
  };
  const std::vector<Case> cases{
      {{0, 20, 10}, {0, 10, 20}, false},
      {{0, 25, 10}, {0, 10, 20}, false},
      {{0, -20, -10}, {0, -10, -20}, false},
      {{-10, -30, -10}, {-10, -20, -30}, false},
      {{30, -30, -20}, {30, 10, -10, -30}, false},
      {{40, 10, -10}, {40, 30, 20, 10}, false},
      {{5, 5, 1}, {5}, false},
      {{5, 5, -1}, {5}, false},
      {{30, 0, 10}, {}, true},
      {{0, 20, -10}, {}, true},
      {{10.9f, 30.9f, 10.9f}, {10, 20, 30}, false},
      // Near the 32-bit limits the walk neither overflows nor passes its end.
      {{2147483520.0f, 3e9f, 100}, {2147483520, 2147483620}, false},
      {{-3e9f, -2147483520.0f, 100}, {i32_min, -2147483548}, false},
      {{-3e9f, 3e9f, 2147483520.0f}, {i32_min, -128, 2147483392}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.range.start << " " << c.range.end << " " << c.range.increment);
    const ScanAxis axis = ScanAxis::from(c.range);
    EXPECT_EQ(axis.inconsistent(), c.inconsistent);
    std::vector<std::int64_t> got;
    for (std::uint64_t k = 0; k < axis.count; ++k)
      got.push_back(axis.position(k));
    EXPECT_EQ(got, c.positions);
  }
  // The full 32-bit range by 1 is counted, not walked.
  EXPECT_EQ(ScanAxis::from({-3e9f, 3e9f, 1}).count, 4294967296u);
}

// A grid whose views could never fit in memory is refused before anything is allocated:
// four thousand million x positions each get a front view even when y has none.
TEST(ScanGrid, GridTooLargeForMemoryIsRefused) {
  TempFolder folder;
  std::vector<float> header(10, 0.0f);
  header[2] = 4;
  write_floats(folder.path() / "utPelmin-C.dat", header);
  results::StoredResults store;
  store.metadata.coordinates.x = {-3e9f, 3e9f, 1};
  store.metadata.coordinates.y = {30, 0, 10};
  store.add_grid(compact_grid(axis_of(0, 1, 1), axis_of(0, 1, 1), 0, {})); // what an earlier load left
  const auto error = error_of(results::load_scan_data(store, folder.text(), 1));
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, "Result too large to load, \n Debug info: x length is 4294967296, y length is 0, "
                    "samples kept per A-scan is 4");
  EXPECT_EQ(store.front.size(), 1u); // the earlier load's X0 only
  EXPECT_EQ(store.signals.size(), 1u);
  EXPECT_EQ(store.metadata.samples, 0u);
}

// Both axes over the whole 32-bit range: the number of positions overflows 64 bits, which no
// C-scan file can match.
TEST(ScanGrid, GridBeyondSixtyFourBitsFailsTheLengthTest) {
  TempFolder folder;
  write_floats(folder.path() / "utPelmin-C.dat", std::vector<float>(16, 1.0f));
  results::StoredResults store;
  store.metadata.coordinates.x = {-3e9f, 3e9f, 1};
  store.metadata.coordinates.y = {-3e9f, 3e9f, 1};
  const auto error = error_of(results::load_scan_data(store, folder.text(), 1));
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, "Invalid top data, \n Debug info: length of data is 16, x length is 4294967296, "
                    "y length is 4294967296");
}

} // namespace
} // namespace kv::test
