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

} // namespace
} // namespace kv::test
