#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/files.h"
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

// A small tmpfs of its own, in a mount namespace of this process only, so that nothing is left
// mounted on the machine whatever the test does. Only root may make one; `why` says otherwise.
class SmallDisk {
public:
  SmallDisk(const fs::path& where, const char* size) : where_(where) {
    if (!size) {
      why_ = "not asked for";
      return;
    }
    if (::geteuid() != 0) {
      why_ = "a tmpfs of its own needs root";
      return;
    }
    static const bool isolated =
        ::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    const std::string options = std::string("size=") + size;
    if (!isolated || ::mount("tmpfs", where_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      why_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  const std::string& why_not() const { return why_; }
  bool read_only() { return ::mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0; }

private:
  fs::path where_;
  bool mounted_ = false;
  std::string why_;
};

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

TEST(AtomicWrite, AFailedWriteLeavesTheOldFileByteForByteAndNoNewFileBehind) {
  const std::string old_bytes = pattern(20000, 'a');
  const std::string new_bytes = pattern(200000, 'n');
  struct Case {
    const char* name;
    // Prepares the folder holding the old file (or none) after the old file is written; gives
    // the reason the test cannot run here, or nothing.
    std::function<std::string(SmallDisk& disk, const fs::path& folder)> spoil;
    bool on_small_disk;  // the folder is a tmpfs of its own (for root), else a plain folder
    bool writes_old;     // an old file is there to be kept
    const char* because; // the cause the failure names
  };
  const std::vector<Case> cases{
      {"full disk",
       [](SmallDisk&, const fs::path& folder) {
         fill_up(folder);
         return std::string();
       },
       true, true, "No space left on device"},
      {"read-only folder",
       [](SmallDisk& disk, const fs::path& folder) {
         if (::geteuid() != 0) {
           fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
           return std::string();
         }
         return disk.read_only() ? std::string() : std::string("cannot remount read-only");
       },
       true, true, ::geteuid() == 0 ? "Read-only file system" : "Permission denied"},
      {"vanished folder",
       [](SmallDisk&, const fs::path& folder) {
         fs::remove_all(folder);
         return std::string();
       },
       false, false, "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const fs::path folder = temp / "disk";
    fs::create_directories(folder);
    SmallDisk disk(folder, c.on_small_disk ? "128k" : nullptr);
    if (std::string(c.name) == "full disk" && !disk.why_not().empty()) {
      std::cout << "[ SKIPPED  ] " << c.name << ": " << disk.why_not() << "\n";
      continue;
    }
    const fs::path target = folder / "project.kvproj";
    ASSERT_TRUE(write_file_atomically(target.string(), old_bytes).ok());
    if (auto why = c.spoil(disk, folder); !why.empty()) {
      std::cout << "[ SKIPPED  ] " << c.name << ": " << why << "\n";
      continue;
    }
    const auto names_before = names_in(folder);

    const auto written = write_file_atomically(target.string(), new_bytes);

    ASSERT_FALSE(written.ok());
    EXPECT_NE(written.error().find(c.because), std::string::npos) << written.error();
    EXPECT_NE(written.error().find(target.string()), std::string::npos) << written.error();
    if (c.writes_old) {
      EXPECT_EQ(read_bytes(target), old_bytes);
    }
    EXPECT_EQ(names_in(folder), names_before);
    EXPECT_EQ(temp.names(), c.writes_old ? std::vector<std::string>{"disk"} : std::vector<std::string>{});
  }
}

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
