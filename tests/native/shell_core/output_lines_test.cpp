/*
 * Tests how a child process's output is cut into lines and how its last error lines are kept.
 * `LineCutter` takes output in arbitrary pieces, hands on each finished line through a callback,
 * and passes any unterminated rest on `finish`. A line longer than the bound is cut at a character
 * boundary, with a note of its full length. `ErrorTail` keeps only the newest lines, counts the
 * older ones dropped, and resets once taken.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "shell/core/output_lines.h"

namespace kv::shell {
namespace {

// Feeds `pieces` in turn, then ends the stream; gives every line handed on.
std::vector<std::string> lines_of(const std::vector<std::string>& pieces, std::size_t limit) {
  // Lines are collected through the same callback for `feed` and `finish`. A last line without a
  // newline therefore shows up in the result too.
  std::vector<std::string> lines;
  LineCutter cutter(limit);
  const auto take = [&](std::string line) { lines.push_back(std::move(line)); };
  for (const auto& piece : pieces)
    cutter.feed(piece, take);
  cutter.finish(take);
  return lines;
}

// One table row: a name for the generated test, the pieces fed in order, the line bound in bytes,
// and the lines expected out.
struct Case {
  const char* what;
  std::vector<std::string> pieces;
  std::size_t limit;
  std::vector<std::string> lines;
};

class Cutting : public testing::TestWithParam<Case> {};

TEST_P(Cutting, GivesEachLineUpToItsBound) {
  EXPECT_EQ(lines_of(GetParam().pieces, GetParam().limit), GetParam().lines);
}

// A "\r" before "\n" is removed, and an empty line between two newlines is kept. A line over the
// bound keeps its first bytes and adds " [cut: N bytes in all]", where N counts the whole line
// without its newline. For example, "abc" then "de" with bound 4 gives "abcd" and N = 5. In the
// character case, "ab" plus the two-byte "é" plus "xyz" is 7 bytes, and a 3-byte cut would split
// "é", so only "ab" is kept.
INSTANTIATE_TEST_SUITE_P(
    Lines, Cutting,
    testing::Values(
        Case{"lines across pieces", {"ab", "c\nde\r", "\n\nf"}, 10, {"abc", "de", "", "f"}},
        Case{"no line at all", {}, 10, {}}, Case{"a last line ended", {"x\n"}, 10, {"x"}},
        Case{"exactly the bound", {"abcd\n"}, 4, {"abcd"}},
        Case{"one past the bound, over pieces", {"abc", "de\nz\n"}, 4, {"abcd [cut: 5 bytes in all]", "z"}},
        // "é" is two bytes: the cut does not split it.
        Case{"cut before a character", {"ab\xc3\xa9xyz\n"}, 3, {"ab [cut: 7 bytes in all]"}},
        Case{"an endless line without newline",
             {"aaaa", "aaaa", "aaaa"},
             5,
             {"aaaaa [cut: 12 bytes in all]"}}),
    [](const testing::TestParamInfo<Case>& info) {
      // Turns each case's description into a valid test name by replacing every non-alphanumeric
      // character with "_".
      std::string name;
      for (const char* c = info.param.what; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

// 300 × 16 pieces of 64 KiB make 300 MiB, 314572800 bytes. The single line handed on after the
// newline is only the default bound `child_line_bytes` plus the note, which shows the cutter
// counts the excess rather than keeping it.
TEST(Cutting, HoldsNoMoreOfALongLineThanItKeeps) {
  // A line of 300 MB fed in 64 KiB pieces: what is handed on is the bound and the note.
  LineCutter cutter;
  const std::string piece(64 * 1024, 'y');
  std::vector<std::string> lines;
  const auto take = [&](std::string line) { lines.push_back(std::move(line)); };
  for (int i = 0; i < 300 * 16; ++i)
    cutter.feed(piece, take);
  cutter.feed("\n", take);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), child_line_bytes + std::string(" [cut: 314572800 bytes in all]").size());
  EXPECT_TRUE(lines[0].ends_with(" [cut: 314572800 bytes in all]"));
}

// With room for 3, adding "1" to "5" keeps "3", "4" and "5" and counts 2 dropped. `take` empties
// the tail and zeroes the count, so the next take reports only what came after.
TEST(ErrorTail, KeepsTheLastLinesAndCountsThoseLeftOutUntilTaken) {
  ErrorTail tail(3);
  EXPECT_TRUE(tail.empty());
  for (const char* line : {"1", "2", "3", "4", "5"})
    tail.add(line);
  auto taken = tail.take();
  EXPECT_EQ(taken.lines, (std::vector<std::string>{"3", "4", "5"}));
  EXPECT_EQ(taken.skipped, 2u);
  EXPECT_TRUE(tail.empty());
  tail.add("6");
  taken = tail.take();
  EXPECT_EQ(taken.lines, std::vector<std::string>{"6"});
  EXPECT_EQ(taken.skipped, 0u);
}

} // namespace
} // namespace kv::shell
