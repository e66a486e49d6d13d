#include <gtest/gtest.h>

#include <string>

#include "base/native_path.h"

namespace kv::test {
namespace {

// A name of this machine with a "\" in it would be split wherever its path is read as a text:
// it is refused, naming the name, and every other path passes.
TEST(NativePath, ANameHoldingABackslashIsRefusedNotSplit) {
  struct Case {
    std::string path;
    std::string name; // empty: the path can be used
  };
  const Case cases[] = {
      {"/home/u/a\\b/p.kvproj", "a\\b"},
      {"/home/u/p\\1.kvproj", "p\\1.kvproj"},
      {"/home/u/a\\b/c\\d", "a\\b"},
      {"/\\", "\\"},
      {"rel\\x/y", "rel\\x"},
      {"/home/u/p.kvproj", ""},
      {"/", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    const std::string refusal = backslash_name_refusal(c.path);
    if (c.name.empty()) {
      EXPECT_EQ(refusal, "") << c.path;
      continue;
    }
    EXPECT_EQ(refusal, "The path " + c.path + " cannot be used: the name " + c.name +
                           " holds a \"\\\", which this program reads as a folder separator. Rename it, or "
                           "choose another place.")
        << c.path;
  }
}

} // namespace
} // namespace kv::test
