#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"

namespace kv::test {
namespace {

// The one UTF-8 check that reports, archive paths and file texts go through: strict, so that
// no overlong form, surrogate or value past U+10FFFF passes.
TEST(Text, Utf8CheckRefusesMalformedSequences) {
  struct Case {
    std::string text;
    bool valid;
  };
  for (const Case& c : std::vector<Case>{{"", true},
                                         {"plain", true},
                                         {"\xc3\xa9", true},
                                         {"R\xC3\xA9sum\xC3\xA9", true},
                                         {"\xe2\x82\xac", true},
                                         {"\xf0\x9f\x98\x80", true},
                                         {"\xff", false},
                                         {"\xc3", false},
                                         {"\xc0\x80", false},
                                         {"\xc0\xaf", false},
                                         {"\xe0\x80\xaf", false},
                                         {"\xed\xa0\x80", false},
                                         {"\xf4\x90\x80\x80", false},
                                         {"\xe2\x82", false}})
    EXPECT_EQ(is_utf8(c.text), c.valid) << ::testing::PrintToString(c.text);
}

// The check passes runs of plain characters in blocks: every sequence gives the same verdict
// wherever it stands against those blocks, in a long text as in a short one.
TEST(Text, Utf8CheckGivesTheSameVerdictAtEveryPlaceInALongText) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const std::vector<Case> cases{
      {"\x7f", true},
      {"\xc2\x80", true},         // U+0080, the least pair
      {"\xdf\xbf", true},         // U+07FF
      {"\xe0\xa0\x80", true},     // U+0800, the least triple
      {"\xed\x9f\xbf", true},     // U+D7FF, just below the surrogates
      {"\xee\x80\x80", true},     // U+E000, just above them
      {"\xef\xbf\xbf", true},     // U+FFFF
      {"\xf0\x90\x80\x80", true}, // U+10000, the least quadruple
      {"\xf4\x8f\xbf\xbf", true}, // U+10FFFF, the last value
      {"\x80", false},            // a continuation byte alone
      {"\xbf", false},
      {"\xc1\xbf", false},         // overlong pair
      {"\xc2\x41", false},         // a pair whose second byte is plain
      {"\xe0\x9f\xbf", false},     // overlong triple
      {"\xed\xbf\xbf", false},     // surrogate
      {"\xef\xbf", false},         // triple cut short
      {"\xf0\x8f\xbf\xbf", false}, // overlong quadruple
      {"\xf4\x8f\xbf", false},     // quadruple cut short
      {"\xf5\x80\x80\x80", false}, // past U+10FFFF
      {"\xf8\x88\x80\x80\x80", false},
      {"\xfe", false},
      {std::string("\0", 1), true}, // a NUL is well-formed; the file reader refuses it apart
  };
  for (const auto& c : cases) {
    for (std::size_t before = 0; before <= 33; ++before) {
      for (std::size_t after : {0, 1, 15, 16, 17}) {
        const std::string text = std::string(before, 'a') + c.bytes + std::string(after, 'b');
        ASSERT_EQ(is_utf8(text), c.valid)
            << ::testing::PrintToString(c.bytes) << " after " << before << " plain bytes, before " << after;
      }
    }
  }
  // Many characters of every length in a row, and one bad byte at the very end of a long text.
  std::string mixed;
  for (int i = 0; i < 1000; ++i)
    mixed += "ab\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80 plain text of a report line\r\n";
  EXPECT_TRUE(is_utf8(mixed));
  EXPECT_FALSE(is_utf8(mixed + "\xff"));
  EXPECT_FALSE(is_utf8(mixed + "\xe2\x82"));
}

} // namespace
} // namespace kv::test
