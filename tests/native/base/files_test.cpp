#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/files.h"
#include "support/apart.h"
#include "support/temp_folder.h"

namespace kv::test {
namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

std::string pattern(std::size_t size, char seed) {
  std::string out(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    out[i] = static_cast<char>(seed + i * 7 % 251);
  return out;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  if (!fs::exists(folder)) return out;
  for (const auto& entry : fs::directory_iterator(folder))
    out.push_back(entry.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

void fill_up(const fs::path& folder) {
  std::ofstream filler(folder / "filler", std::ios::binary);
  const std::string block(4096, 'f');
  while (filler.write(block.data(), block.size()))
    filler.flush();
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names)
    out += name + "/";
  return out;
}

// A write that fails: each case makes its condition in a child process of its own (a small
// tmpfs mounted there only, or permission bits that bind the superuser too), so that it runs
// for root and for other users alike and leaves nothing on the machine.
struct FailedWrite {
  const char* name;
  Apart how;
  // Spoils the folder that holds the old file (when there is one) after the old file is
  // written; gives the reason the condition cannot be made here, or nothing.
  std::function<std::string(const fs::path& folder)> spoil;
  bool writes_old;     // an old file is there to be kept
  const char* because; // the cause the failure names
};

// The case's name in the test runner's listing, not its bytes.
void PrintTo(const FailedWrite& c, std::ostream* out) {
  *out << c.name;
}

class AtomicWriteFailure : public testing::TestWithParam<FailedWrite> {};

TEST_P(AtomicWriteFailure, LeavesTheOldFileByteForByteAndNoNewFileBehind) {
  const auto& c = GetParam();
  const std::string old_bytes = pattern(20000, 'a');
  const std::string new_bytes = pattern(200000, 'n');
  TempFolder temp;
  const fs::path folder = temp / "disk";
  fs::create_directories(folder);
  const fs::path target = folder / "project.kvproj";
  Apart how = c.how;
  if (!how.disk_size.empty()) how.disk = folder;

  const auto outcome = run_apart(how, [&]() -> ApartResult {
    if (const auto old = write_file_atomically(target.string(), old_bytes); !old.ok())
      return ApartResult::gave({"the old file was not written: " + old.error()});
    if (auto why = c.spoil(folder); !why.empty()) return ApartResult::cannot(why);
    const auto names_before = names_in(folder);
    const auto written = write_file_atomically(target.string(), new_bytes);
    return ApartResult::gave({written.ok() ? std::string("written") : "failed: " + written.error(),
                              c.writes_old ? read_bytes(target) : std::string(), joined(names_before),
                              joined(names_in(folder)), joined(temp.names())});
  });

  if (!outcome.unavailable.empty()) GTEST_SKIP() << c.name << ": " << outcome.unavailable;
  ASSERT_EQ(outcome.fields.size(), 5u) << (outcome.fields.empty() ? "" : outcome.fields[0]);
  const auto& error = outcome.fields[0];
  ASSERT_EQ(error.rfind("failed: ", 0), 0u) << error;
  EXPECT_NE(error.find(c.because), std::string::npos) << error;
  EXPECT_NE(error.find(target.string()), std::string::npos) << error;
  if (c.writes_old) {
    EXPECT_EQ(outcome.fields[1], old_bytes);
  }
  EXPECT_EQ(outcome.fields[3], outcome.fields[2]);
  EXPECT_EQ(outcome.fields[4], c.writes_old ? "disk/" : "");
}

INSTANTIATE_TEST_SUITE_P(
    AtomicWrite, AtomicWriteFailure,
    testing::Values(FailedWrite{"FullDisk", Apart::small_disk("128k"),
                                [](const fs::path& folder) {
                                  fill_up(folder);
                                  return std::string();
                                },
                                true, "No space left on device"},
                    FailedWrite{
                        "ReadOnlyFileSystem", Apart::small_disk("128k"),
                        [](const fs::path& folder) {
                          if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0)
                            return std::string();
                          return std::string("cannot remount the tmpfs read-only: ") + std::strerror(errno);
                        },
                        true, "Read-only file system"},
                    FailedWrite{"FolderWithoutWritePermission", Apart::permissions_bind_root(),
                                [](const fs::path& folder) {
                                  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
                                  return std::string();
                                },
                                true, "Permission denied"},
                    FailedWrite{"VanishedFolder", Apart(),
                                [](const fs::path& folder) {
                                  fs::remove_all(folder);
                                  return std::string();
                                },
                                false, "No such file or directory"}),
    [](const testing::TestParamInfo<FailedWrite>& info) { return std::string(info.param.name); });

mode_t mode_of(const fs::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(AtomicWrite, ReplacesTheFileWholeKeepingItsModeAndTheLinkToIt) {
  TempFolder temp;
  const fs::path plain = temp / "plain.kvproj";
  const fs::path kept = temp / "kept.kvproj";
  const fs::path link = temp / "link.kvproj";
  ASSERT_TRUE(write_file_atomically(plain.string(), "first").ok());
  ASSERT_TRUE(write_file_atomically(kept.string(), "old and longer than the new").ok());
  ::chmod(kept.c_str(), 0640);
  fs::create_symlink("kept.kvproj", link);

  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(mode_of(plain), 0666 & ~mask);
  ASSERT_TRUE(write_file_atomically(link.string(), "new").ok());
  EXPECT_EQ(read_bytes(kept), "new");
  EXPECT_EQ(mode_of(kept), 0640u);
  EXPECT_TRUE(fs::is_symlink(link));
  ASSERT_TRUE(write_file_atomically(plain.string(), std::string("with\0nul", 8)).ok());
  EXPECT_EQ(read_bytes(plain), std::string("with\0nul", 8));
  EXPECT_EQ(temp.names(), (std::vector<std::string>{"kept.kvproj", "link.kvproj", "plain.kvproj"}));
}

TEST(AtomicWrite, AFolderInTheWayIsRefusedAndLeftAsItWas) {
  TempFolder temp;
  fs::create_directories(temp / "project.kvproj" / "inside");
  const auto written = write_file_atomically(temp.str("project.kvproj"), "text");
  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.error().find("Is a directory"), std::string::npos) << written.error();
  EXPECT_TRUE(fs::is_directory(temp / "project.kvproj" / "inside"));
  EXPECT_EQ(temp.names(), std::vector<std::string>{"project.kvproj"});
}

} // namespace
} // namespace kv::test
