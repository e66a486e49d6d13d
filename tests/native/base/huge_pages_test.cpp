#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory_resource>
#include <new>
#include <thread>
#include <vector>

#include "base/huge_pages.h"

namespace kv::test {
namespace {

constexpr std::size_t huge_page_floats = (std::size_t{2} << 20) / sizeof(float);

TEST(FilledOnceBuffer, HoldsEveryValueWrittenToItAtEverySize) {
  for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{1000}, huge_page_floats - 1,
                                  huge_page_floats, 3 * huge_page_floats + 7}) {
    SCOPED_TRACE(count);
    const auto buffer = filled_once_buffer(count);
    ASSERT_NE(buffer, nullptr);
    for (std::size_t i = 0; i < count; ++i)
      buffer[i] = static_cast<float>(i % 9973);
    for (std::size_t i = 0; i < count; ++i)
      ASSERT_EQ(buffer[i], static_cast<float>(i % 9973)) << i;
    if (count >= huge_page_floats) { // whole huge pages only where it spans one
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(buffer.get()) % (std::size_t{2} << 20), 0u);
    }
  }
}

TEST(FilledOnceBuffer, NoRoomIsBadAlloc) {
  EXPECT_THROW(filled_once_buffer(std::numeric_limits<std::size_t>::max() / 2), std::bad_alloc);
  EXPECT_THROW(filled_once_buffer(std::size_t{1} << 60), std::bad_alloc);
}

TEST(HugePagePool, SmallAndLargeBlocksFromSeveralThreadsAtOnce) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int round = 0; round < 50; ++round) {
        // Node-sized blocks, a bucket array and one past the pool's largest block.
        std::pmr::vector<std::pmr::vector<int>> lists(huge_page_pool());
        for (int i = 0; i < 200; ++i)
          lists.emplace_back(static_cast<std::size_t>(1 + i % 17), t * 1000 + i);
        std::pmr::vector<float> large(std::size_t{1} << 19, 1.5f, huge_page_pool());
        for (int i = 0; i < 200; ++i)
          ASSERT_EQ(lists[static_cast<std::size_t>(i)].back(), t * 1000 + i);
        ASSERT_EQ(large.back(), 1.5f);
      }
    });
  for (auto& thread : threads)
    thread.join();
}

} // namespace
} // namespace kv::test
