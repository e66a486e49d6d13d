/*
 * Table checks for the path helpers, which accept both separators, drive prefixes and server-share
 * prefixes. last_component finds a text's final name. path_names and is_rooted split a text into
 * its root and its names. is_safe_relative decides which texts may sit below a folder. join_path,
 * parent_text and native_path rebuild texts. The two quoted forms escape what cannot be shown.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/paths.h"

namespace kv::archive {
namespace {

TEST(Paths, LastComponentFollowsTheWindowsRules) {
  // No last name exists for an empty text, a bare "." or drive or root, a server and share with
  // nothing after, or a text ending in ".."; a trailing "." is skipped, so "a/b/." gives "b".
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"C:\\proj\\simulations\\Demo\\run1", "run1"},
      {"run1/", "run1"},
      {"a\\b/c", "c"},
      {"a/b/.", "b"},
      {"C:run1", "run1"},
      {"\\\\srv\\share\\x", "x"},
      {"", std::nullopt},
      {".", std::nullopt},
      {"a/..", std::nullopt},
      {"C:", std::nullopt},
      {"C:\\", std::nullopt},
      {"/", std::nullopt},
      {"\\\\srv\\share", std::nullopt},
      {"\\\\srv\\share\\", std::nullopt},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(last_component(text), expected) << text;
}

// A text's names, as the import makes folders of them: both separators split, the prefix that
// roots a text is no name, and ".." stays for the safety check to see.
TEST(Paths, NamesAreSplitAtBothSeparatorsAfterTheRoot) {
  struct Case {
    std::string text;
    bool rooted;
    std::vector<std::string> names;
  };
  // A drive-relative "C:run1" still counts as rooted, and the server and share of "//srv/share"
  // belong to the root, so they are not names.
  const Case cases[] = {
      {"simulations\\Demo/run1", false, {"simulations", "Demo", "run1"}},
      {"a//./b/", false, {"a", "b"}},
      {"./a/../b", false, {"a", "..", "b"}},
      {"a/C:x", false, {"a", "C:x"}},
      {"", false, {}},
      {".", false, {}},
      {"/home/u", true, {"home", "u"}},
      {"\\abs", true, {"abs"}},
      {"C:\\proj\\run1", true, {"proj", "run1"}},
      {"C:run1", true, {"run1"}},
      {"C:", true, {}},
      {"\\\\srv\\share\\x\\y", true, {"x", "y"}},
      {"//srv/share", true, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_rooted(c.text), c.rooted) << c.text;
    EXPECT_EQ(path_names(c.text), c.names) << c.text;
    // A rooted text is never safe below a folder, whatever its names.
    if (c.rooted) {
      EXPECT_FALSE(is_safe_relative(c.text)) << c.text;
    }
  }
}

TEST(Paths, JoinAddsOneSeparatorOnlyWhereNeeded) {
  // No separator is added after a folder that already ends in one, after a bare drive ("C:" and
  // "x" give "C:x"), or after an empty folder.
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"C:\\Imports", "sub/a.dat", "C:\\Imports/sub/a.dat"},
      {"C:\\Imports\\", "Demo.kvproj", "C:\\Imports\\Demo.kvproj"},
      {"/home/u/", "x", "/home/u/x"},
      {"C:", "x", "C:x"},
      {"", "x", "x"},
  };
  for (const auto& [folder, part, joined] : cases)
    EXPECT_EQ(join_path(folder, part), joined) << folder;
  // The cut falls at the last separator of either kind; "/a" keeps its root "/".
  EXPECT_EQ(parent_text("/d/simulations\\Demo\\run1/a.dat"), "/d/simulations\\Demo\\run1");
  EXPECT_EQ(parent_text("/a"), "/");
  EXPECT_EQ(native_path("C:\\a/b\\c"), "C:/a/b/c");
}

TEST(Paths, OnlySafeRelativePathsPass) {
  // Names that only Windows reserves are ordinary names here.
  for (const char* ok :
       {"simulations\\Demo\\run1", "a/b/c.dat", "./a", "a//b", "conx/x", "a..b", "COM0", "a/C:x", "a/b:c",
        "CON", "con.d/x", "sub/nul.txt", "Lpt1", "aux ", "a/b\x01", "tab\there", "del\x7F", "12:30 scan.txt"})
    EXPECT_TRUE(is_safe_relative(ok)) << ok;
  // Fails for empty or dot-only texts, for any rooted or drive form, and for any ".." name.
  for (const std::string bad :
       {"", ".", "./", "/abs", "\\abs", "C:\\x", "C:x", "\\\\srv\\share\\x", "..", "a/../b", "..\\run1"})
    EXPECT_FALSE(is_safe_relative(bad)) << bad;
  // Length-taking constructors keep the NUL, which fails the text even when it is the last byte.
  EXPECT_FALSE(is_safe_relative(std::string("nul\0tail", 8)));
  EXPECT_FALSE(is_safe_relative(std::string("run1/a\0", 7)));
}

TEST(Paths, QuotedFormsEscapeWhatCannotBeShown) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"C:\\Imports", "\"C:\\\\Imports\"", "\"C:\\\\Imports\""},
      {"it's \"x\"", "\"it\\'s \\\"x\\\"\"", "\"it's \\\"x\\\"\""},
      {"a\tb\r\n", "\"a\\tb\\r\\n\"", "\"a\\tb\\r\\n\""},
      {"R\xC3\xA9sum\xC3\xA9", "\"R\xC3\xA9sum\xC3\xA9\"", "\"R\xC3\xA9sum\xC3\xA9\""},
      {"e\xCC\x81\x01\x7F", "\"e\\u{301}\\u{1}\\u{7f}\"", "\"e\\u{301}\\u{1}\\u{7f}\""},
      {"bad\xFF", "\"bad\\xff\"", "\"bad\\xff\""},
  };
  for (const auto& [text, path, name] : cases) {
    EXPECT_EQ(quoted_path(text), path);
    EXPECT_EQ(quoted_name(text), name);
  }
  EXPECT_EQ(quoted_path(std::string("a\0b", 3)), "\"a\\0b\"");
}

} // namespace
} // namespace kv::archive
