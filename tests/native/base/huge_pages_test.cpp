#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <new>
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

// A buffer handed over as spare gives its pages to the new one only when nothing else reads
// it; one that is still read keeps every value, and the new buffer is other memory.
TEST(FilledOnceBuffer, TakesOverTheSpareOnlyWhenNothingElseHoldsIt) {
  struct Case {
    const char* what;
    std::size_t spare_count, count;
    bool held_elsewhere;
    bool same_memory;
  };
  const std::vector<Case> cases{
      {"same size", 5 * huge_page_floats, 5 * huge_page_floats, false, true},
      {"smaller", 5 * huge_page_floats + 3, 2 * huge_page_floats, false, true},
      {"larger", 2 * huge_page_floats, 6 * huge_page_floats + 1, false, false},
      {"still read", 3 * huge_page_floats, 3 * huge_page_floats, true, false},
      {"too small to be a mapping", 1000, 1000, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::shared_ptr<float[]> old = filled_once_buffer(c.spare_count);
    for (std::size_t i = 0; i < c.spare_count; ++i)
      old[i] = static_cast<float>(i % 613);
    const float* old_memory = old.get();
    std::shared_ptr<const float[]> reader;
    if (c.held_elsewhere) reader = old;
    const auto fresh = filled_once_buffer(c.count, std::move(old));
    ASSERT_NE(fresh, nullptr);
    if (c.same_memory) {
      EXPECT_EQ(fresh.get(), old_memory);
    }
    if (c.held_elsewhere) {
      EXPECT_NE(fresh.get(), old_memory);
    }
    // A larger one keeps what the spare held where the two overlap, and has room beyond it.
    if (!c.held_elsewhere && c.count > c.spare_count && c.spare_count >= huge_page_floats) {
      for (std::size_t i = 0; i < c.spare_count; i += 4099)
        ASSERT_EQ(fresh[i], static_cast<float>(i % 613)) << i;
    }
    for (std::size_t i = 0; i < c.count; ++i)
      fresh[i] = -static_cast<float>(i % 9973);
    for (std::size_t i = 0; i < c.count; ++i)
      ASSERT_EQ(fresh[i], -static_cast<float>(i % 9973)) << i;
    if (reader) {
      for (std::size_t i = 0; i < c.spare_count; ++i)
        ASSERT_EQ(reader[i], static_cast<float>(i % 613)) << "the reader's value at " << i;
    }
  }
}

TEST(FilledOnceBuffer, NoRoomIsBadAlloc) {
  EXPECT_THROW(filled_once_buffer(std::numeric_limits<std::size_t>::max() / 2), std::bad_alloc);
  EXPECT_THROW(filled_once_buffer(std::size_t{1} << 60), std::bad_alloc);
}

} // namespace
} // namespace kv::test
