#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <new>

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

} // namespace
} // namespace kv::test
