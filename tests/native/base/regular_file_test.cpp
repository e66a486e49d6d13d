#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "base/regular_file.h"
#include "support/temp_folder.h"

namespace kv::test {
namespace {

void write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// What a read answers: the bytes, or "error: " and the reason.
std::string outcome(const Result<std::string>& read) {
  return read.ok() ? read.value() : "error: " + read.error();
}

// Neither a named pipe without a writer nor a device holds a read: each is refused at once, as
// a folder is; a file past the bound is refused by its size, before anything is read.
TEST(RegularFile, WholeReadsRefuseWhatIsNoRegularFileOrTooLarge) {
  TempFolder folder;
  write(folder / "small", "a\nb\n");
  write(folder / "at-bound", std::string(1000, 'x'));
  write(folder / "past-bound", std::string(1001, 'x'));
  write(folder / "empty", "");
  // Read in several pieces: no byte lost or doubled where one piece ends and the next begins.
  std::string pieces;
  for (std::size_t i = 0; i < (std::size_t{5} << 19) + 3; ++i)
    pieces += static_cast<char>('a' + i * 7 % 23);
  write(folder / "pieces", pieces);
  ASSERT_EQ(::mkfifo(folder.str("pipe").c_str(), 0600), 0);
  std::filesystem::create_directory(folder / "dir");
  // A sparse file of the size that pages may not read: nothing of it is on disk.
  write(folder / "huge", "");
  std::filesystem::resize_file(folder / "huge", max_page_file_bytes + 1);

  struct Case {
    std::string path;
    std::uint64_t bound;
    std::string answer;
  };
  const Case cases[] = {
      {folder.str("small"), 1000, "a\nb\n"},
      {folder.str("at-bound"), 1000, std::string(1000, 'x')},
      {folder.str("empty"), 1000, ""},
      {folder.str("pieces"), max_page_file_bytes, pieces},
      {folder.str("past-bound"), 1000, "error: the file holds more than 1000 bytes (1001 bytes)"},
      {folder.str("huge"), max_page_file_bytes, "error: the file holds more than 64 MiB (67108865 bytes)"},
      {folder.str("pipe"), 1000, "error: not a regular file"},
      {"/dev/zero", max_page_file_bytes, "error: not a regular file"},
      {folder.str("dir"), 1000, "error: not a regular file"},
      {folder.str("none"), 1000, "error: No such file or directory"},
      // Path texts with "\" reach the file system through the one conversion.
      {folder.str() + "\\small", 1000, "a\nb\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(read_regular_file(c.path, c.bound)), c.answer) << c.path;
}

TEST(RegularFile, TailReadsGiveTheEndOfAFileOfAnySize) {
  TempFolder folder;
  write(folder / "lines", "one\r\ntwo\r\nthree\r\n");
  ASSERT_EQ(::mkfifo(folder.str("pipe").c_str(), 0600), 0);
  // Far larger than memory would hold if it were read whole.
  write(folder / "huge", "");
  std::filesystem::resize_file(folder / "huge", std::uintmax_t(8) << 30);
  {
    std::fstream end(folder / "huge", std::ios::binary | std::ios::in | std::ios::out);
    end.seekp((std::streamoff(8) << 30) - 7);
    end << "x 1 2\r\n";
  }
  struct Case {
    std::string path;
    std::uint64_t tail;
    std::string answer;
  };
  const Case cases[] = {
      {folder.str("lines"), 100, "one\r\ntwo\r\nthree\r\n"},
      {folder.str("lines"), 7, "three\r\n"},
      {folder.str("lines"), 1, "\n"},
      {folder.str("huge"), 7, "x 1 2\r\n"},
      {folder.str("huge"), 9, std::string(2, '\0') + "x 1 2\r\n"},
      {folder.str("pipe"), 100, "error: not a regular file"},
      {"/dev/zero", 100, "error: not a regular file"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(read_regular_tail(c.path, c.tail)), c.answer) << c.path << " " << c.tail;

  // Whole lines only: what the bytes begin with, when it is the end of a line cut short, goes.
  const Case lines[] = {
      {folder.str("lines"), 100, "one\r\ntwo\r\nthree\r\n"},
      {folder.str("lines"), 17, "one\r\ntwo\r\nthree\r\n"}, // the whole file
      {folder.str("lines"), 12, "two\r\nthree\r\n"},        // begins where a line begins
      {folder.str("lines"), 14, "two\r\nthree\r\n"},
      {folder.str("lines"), 6, ""},
      {folder.str("huge"), 1 << 20, ""}, // one line of 8 GiB: no whole line within the tail
      {folder.str("pipe"), 100, "error: not a regular file"},
  };
  for (const auto& c : lines)
    EXPECT_EQ(outcome(read_regular_tail_lines(c.path, c.tail)), c.answer) << c.path << " " << c.tail;
}

TEST(RegularFile, SizeTextNamesTheLargestWholeUnit) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 bytes"},
      {1000, "1000 bytes"},
      {1024, "1 KiB"},
      {1536, "1536 bytes"},
      {16 * 1024 * 1024, "16 MiB"},
      {std::uint64_t(3) << 30, "3 GiB"},
      {(1 << 20) + 1024, "1025 KiB"},
  };
  for (const auto& [bytes, text] : cases)
    EXPECT_EQ(size_text(bytes), text) << bytes;
}

} // namespace
} // namespace kv::test
