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

// A file made by name in an open folder, as the import writes its files: a link of that name
// is replaced and never followed out of the folder, and the new file appears only as the
// target, whether it is committed, kept as far as it got, or dropped.
TEST(ReplacingFileInAFolder, TakesTheNameOnlyAsEachEndingSays) {
  enum class End { commit, commit_by_caller, keep, drop };
  struct Case {
    const char* name;
    const char* before; // what stands at the target: "", "file" or "link"
    End end;
    const char* after; // the target's bytes after, or "" for no target
  };
  const Case cases[] = {
      {"new name, committed", "", End::commit, "written"},
      {"file replaced", "file", End::commit, "written"},
      {"link replaced, not followed", "link", End::commit, "written"},
      {"folder synced by the caller", "file", End::commit_by_caller, "written"},
      {"kept where nothing stood", "", End::keep, "written"},
      {"not kept over a file", "file", End::keep, "old"},
      {"not kept over a link", "link", End::keep, "old"},
      {"dropped", "", End::drop, ""},
      {"dropped beside a file", "file", End::drop, "old"},
  };
  for (const auto& c : cases) {
    TempFolder temp;
    const fs::path folder = temp / "in";
    fs::create_directories(folder);
    const std::string before = c.before;
    if (before == "file") std::ofstream(folder / "target") << "old";
    // The link leads out of the folder, as one planted by someone else would.
    if (before == "link") {
      std::ofstream(temp / "outside") << "old";
      fs::create_symlink(temp / "outside", folder / "target");
    }
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(dir.get(), 0);
    {
      auto made = ReplacingFile::create_in(dir.get(), "target");
      ASSERT_TRUE(made.ok()) << c.name << ": " << made.error();
      ReplacingFile& file = made.value();
      ASSERT_TRUE(file.write("written").ok()) << c.name;
      if (c.end == End::commit) {
        ASSERT_TRUE(file.commit().ok()) << c.name;
      } else if (c.end == End::commit_by_caller) {
        ASSERT_TRUE(file.commit(FolderSync::by_caller).ok()) << c.name;
        EXPECT_TRUE(sync_folder(dir.get()).ok()) << c.name;
      } else if (c.end == End::keep) {
        file.keep_unless_present();
      }
    }
    const auto names = names_in(folder);
    if (std::string(c.after).empty()) {
      EXPECT_TRUE(names.empty()) << c.name << ": " << joined(names);
    } else {
      EXPECT_EQ(names, std::vector<std::string>{"target"}) << c.name;
      EXPECT_EQ(read_bytes(folder / "target"), c.after) << c.name;
      const bool replaced_link = before == "link" && std::string(c.after) == "written";
      EXPECT_EQ(fs::is_symlink(folder / "target"), before == "link" && !replaced_link) << c.name;
    }
    if (before == "link") {
      EXPECT_EQ(read_bytes(temp / "outside"), "old") << c.name;
    }
  }
}

// A commit after a failed finish must not put the unsynced file in the target's place.
TEST(ReplacingFileInAFolder, AFailedFinishIsNeverCommitted) {
  TempFolder temp;
  std::ofstream(temp / "target") << "old";
  UniqueFd dir(::open(temp.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  auto made = ReplacingFile::create_in(dir.get(), "target");
  ASSERT_TRUE(made.ok()) << made.error();
  ReplacingFile& file = made.value();
  // Closing the descriptor behind the file's back makes its sync fail as a broken disk would.
  ::close(file.fd());
  const auto finished = file.finish();
  ASSERT_FALSE(finished.ok());
  EXPECT_EQ(finished.error(), os_error_text(EBADF));
  const auto committed = file.commit();
  ASSERT_FALSE(committed.ok());
  EXPECT_EQ(committed.error(), finished.error());
  EXPECT_EQ(read_bytes(temp / "target"), "old");
}

} // namespace
} // namespace kv::test
