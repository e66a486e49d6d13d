// What the user already has is never lost by an archive command: a failed export leaves the
// archive that stood at its path as it was, on a full disk too, and says why; an import tells
// beforehand what it would replace, replaces nothing unless every entry passes its check,
// removes what it wrote when it fails, and an import refused for room says so.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

#include "archive/export.h"
#include "archive/import.h"
#include "support/archive_fixtures.h"

namespace kv::archive::test {
namespace {

bool write_text(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

// Makes this process the only one to see its mounts: a mount namespace of its own (in a user
// namespace of its own when it is not the superuser). Gives why not, or an empty text.
std::string own_mounts() {
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (uid == 0) {
    if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
  } else {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
    if (!write_text("/proc/self/setgroups", "deny") ||
        !write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return "the user namespace's ids cannot be mapped";
  }
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("mount --make-rprivate: ") + std::strerror(errno);
  return {};
}

struct Outcome {
  bool ran = false;
  std::string text; // what the body gave, or why it could not run
};

// Runs `body` in a child process that has a file system of `bytes` mounted at `folder`, seen by
// it alone, and gives what the body returned; `ran` is false, with the reason, when such a file
// system cannot be made here.
Outcome on_small_file_system(const std::string& folder, std::size_t bytes,
                             const std::function<std::string()>& body, const std::string& more_options = "") {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {false, "pipe failed"};
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return {false, "fork failed"};
  if (child == 0) {
    ::close(pipe_fds[0]);
    std::string out;
    std::string why = own_mounts();
    if (why.empty() && ::mount("tmpfs", folder.c_str(), "tmpfs", 0,
                               ("size=" + std::to_string(bytes) + more_options).c_str()) != 0)
      why = std::string("mount tmpfs: ") + std::strerror(errno);
    out = why.empty() ? "R" + body() : "S" + why;
    std::size_t done = 0;
    while (done < out.size()) {
      const auto n = ::write(pipe_fds[1], out.data() + done, out.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string in;
  char buffer[4096];
  for (;;) {
    const auto n = ::read(pipe_fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    in.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (in.empty()) return {false, "the child ended without an answer"};
  return {in[0] == 'R', in.substr(1)};
}

// The names in a folder, sorted and joined by "|".
std::string names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(folder))
    names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string out;
  for (const auto& n : names)
    out += (out.empty() ? "" : "|") + n;
  return out;
}

TEST(SafeExport, AFullDiskSaysSoAndLeavesTheEarlierArchiveByteForByte) {
  TempDir dir;
  write_file(dir.str("p/Demo.kvproj"), project_json({"sims\\run1"}));
  write_file(dir.str("p/sims/run1/utPelmin.txt"), "report");
  // Data that does not compress, larger than the whole file system.
  write_file(dir.str("p/sims/big/utPelmin-A.dat"), random_bytes(1 << 20, 3));
  const std::string disk = dir.str("disk");
  fs::create_directories(disk);
  const std::string target = disk + "/Demo.bzip2";

  const Outcome outcome = on_small_file_system(disk, 256 << 10, [&]() -> std::string {
    testing::internal::CaptureStdout();
    const auto first =
        export_archive({dir.str("p/Demo.kvproj"), dir.str("p/sims/run1")}, target, CompressionMethod::Bzip2);
    if (!first.ok()) {
      testing::internal::GetCapturedStdout();
      return "the first export failed: " + first.error();
    }
    const std::string earlier = read_file(target);
    const auto second =
        export_archive({dir.str("p/Demo.kvproj"), dir.str("p/sims/big")}, target, CompressionMethod::Bzip2);
    testing::internal::GetCapturedStdout();
    if (second.ok()) return "the second export succeeded";
    return second.error() + "\n" + (read_file(target) == earlier ? "same" : "changed") + "\n" +
           names_in(disk);
  });
  if (!outcome.ran) GTEST_SKIP() << "no small file system can be mounted here: " << outcome.text;
  const auto lines = [&] {
    std::vector<std::string> out;
    std::size_t at = 0;
    for (std::size_t nl; (nl = outcome.text.find('\n', at)) != std::string::npos; at = nl + 1)
      out.push_back(outcome.text.substr(at, nl - at));
    out.push_back(outcome.text.substr(at));
    return out;
  }();
  ASSERT_EQ(lines.size(), 3u) << outcome.text;
  EXPECT_NE(lines[0].find("No space left on device"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "same") << "the earlier archive stays as it was";
  EXPECT_EQ(lines[2], "Demo.bzip2") << "the new file is gone";
}

// A failing entry's file: nothing stood at its path (nothing stays there), or a file stood
// there (it stays as it was). A good entry replaces it.
TEST(SafeImport, AnEntryThatFailsItsCheckNeverReplacesAFileThatIsThere) {
  const std::string project = project_json({"sims\\run1"});
  RawEntry bad = RawEntry::stored("run1/a.dat", "bad data");
  bad.crc ^= 1;
  struct Case {
    std::string label;
    std::optional<std::string> there; // run1/a.dat before the import
    bool good_entry;
    std::string after;
  };
  const std::vector<Case> cases = {
      {"bad entry over a good file", "good data", false, "good data"},
      {"good entry over a file", "old data", true, "new data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string dest = dir.str("dest");
    const std::string file = dest + "/sims/run1/a.dat";
    if (c.there) write_file(file, *c.there);
    write_file(dir.str("in.zip"),
               build_zip({RawEntry::stored("Demo.kvproj", project),
                          c.good_entry ? RawEntry::stored("run1/a.dat", "new data") : bad}));
    const auto r = import_archive(dir.str("in.zip"), dest);
    if (c.good_entry)
      EXPECT_TRUE(r.ok()) << r.error();
    else
      EXPECT_TRUE(failed_with(r, "Failed to extract run1/a.dat to \"" + dest + "/sims/run1/a.dat\""));
    EXPECT_EQ(read_file(file), c.after);
    EXPECT_EQ(names_in(dest + "/sims/run1"), "a.dat") << "no new file is left beside it";
  }
}

TEST(SafeImport, TheCheckTellsWhatWouldBeReplacedAndWritesNothing) {
  TempDir dir;
  write_file(dir.str("in.zip"),
             build_zip({RawEntry::stored("Demo.kvproj", project_json({"sims\\run1", "..\\out\\run2"})),
                        RawEntry::stored("run1/a.dat", "a"), RawEntry::stored("run1/sub/b.dat", "b"),
                        RawEntry::stored("run1/a.dat", "a again"), RawEntry::stored("run2/c.dat", "c"),
                        RawEntry::stored("other/d.dat", "d")}));
  struct Case {
    std::string label;
    std::vector<std::string> files, folders; // in the destination before the check
    std::uint64_t replaces;
    std::string project_file;
  };
  const std::vector<Case> cases = {
      {"an empty folder", {}, {}, 0, ""},
      {"files the import does not write", {"other/d.dat", "notes.txt", "sims/run1/c.dat"}, {}, 0, ""},
      {"a run file named twice in the archive counts once", {"sims/run1/a.dat"}, {}, 1, ""},
      {"the project file and run files",
       {"Demo.kvproj", "sims/run1/a.dat", "sims/run1/sub/b.dat"},
       {},
       3,
       "Demo.kvproj"},
      {"a folder where a file would go is not replaced", {}, {"sims/run1/a.dat"}, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir place;
    const std::string dest = place.str("dest");
    fs::create_directories(dest);
    for (const auto& f : c.files)
      write_file(dest + "/" + f, "there");
    for (const auto& f : c.folders)
      fs::create_directories(dest + "/" + f);
    const auto before = tree_of(dest);
    const auto checked = check_replacing(dir.str("in.zip"), dest);
    ASSERT_TRUE(checked.ok()) << checked.error();
    EXPECT_EQ(checked.value().files, c.replaces);
    EXPECT_EQ(checked.value().project_file, c.project_file);
    EXPECT_EQ(tree_of(dest), before);
  }
  // A destination that is not there holds nothing, and is not made.
  const auto fresh = check_replacing(dir.str("in.zip"), dir.str("new/dest"));
  ASSERT_TRUE(fresh.ok()) << fresh.error();
  EXPECT_EQ(fresh.value().files, 0u);
  EXPECT_FALSE(fs::exists(dir.str("new")));
}

TEST(SafeImport, AnImportRefusedForRoomSaysHowMuchItNeedsAndHowMuchIsFree) {
  TempDir dir;
  const std::string project = project_json({"sims\\run1"});
  const std::string data(5000, 'x');
  write_file(dir.str("in.zip"),
             build_zip({RawEntry::stored("Demo.kvproj", project), RawEntry::stored("run1/a.dat", data)}));
  ImportOptions options;
  options.room_limit = 4096;
  const std::string dest = dir.str("dest");
  const auto r = import_archive(dir.str("in.zip"), dest, options);
  ASSERT_FALSE(r.ok());
  // Whole blocks: the project file one, the 5000 bytes two, the folders sims and sims/run1 one each.
  struct statvfs vfs {};
  ASSERT_EQ(::statvfs(dir.str().c_str(), &vfs), 0);
  const std::uint64_t block = vfs.f_frsize;
  const std::uint64_t taken =
      block * ((project.size() + block - 1) / block + (data.size() + block - 1) / block + 2);
  EXPECT_EQ(r.error(), "Not enough free space in \"" + dest + "\": the archive's files take " +
                           std::to_string(taken) + " bytes, 4096 are free");
  EXPECT_EQ(tree_of(dest).size(), 0u);
}

// The room an import needs is counted as the file system counts it: each file in whole
// blocks (an empty one too), each file and folder one of its entries. An archive of many
// small files that would fill the blocks or the entries is refused at once, writing nothing.
TEST(SafeImport, TheRoomCheckCountsBlocksAndEntriesAsTheFileSystemDoes) {
  struct Case {
    std::string label;
    std::size_t files;
    std::size_t bytes; // the file system's size
    std::string mount_options;
    std::string says; // what the refusal says after the destination's name
  };
  const std::vector<Case> cases = {
      // 600 files of one byte take 600 bytes, but 600 blocks of at least 4 KiB: more than 1 MiB.
      {"blocks", 600, 1 << 20, "", "the archive's files take "},
      {"entries", 300, 8 << 20, ",nr_inodes=200", "the archive's files and folders take "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    std::vector<RawEntry> entries{RawEntry::stored("Demo.kvproj", project_json({"sims\\run1"}))};
    for (std::size_t i = 0; i < c.files; ++i)
      entries.push_back(RawEntry::stored("run1/f" + std::to_string(i), "x"));
    write_file(dir.str("in.zip"), build_zip(entries));
    const std::string disk = dir.str("disk");
    fs::create_directories(disk);
    const std::string dest = disk + "/dest";
    const Outcome outcome = on_small_file_system(
        disk, c.bytes,
        [&]() -> std::string {
          const auto r = import_archive(dir.str("in.zip"), dest);
          if (r.ok()) return "imported";
          return r.error() + "\n" + (fs::exists(dest + "/sims") ? "written" : "nothing written");
        },
        c.mount_options);
    if (!outcome.ran) GTEST_SKIP() << "no small file system can be mounted here: " << outcome.text;
    const std::string head = "Not enough free space in \"" + dest + "\": " + c.says;
    EXPECT_EQ(outcome.text.substr(0, head.size()), head) << outcome.text;
    EXPECT_TRUE(outcome.text.ends_with(" are free\nnothing written")) << outcome.text;
  }
}

// An import that fails on a later entry replaces nothing: an earlier import's files stay as
// they were, those beside them too, and nothing new is left, neither files nor folders it made.
TEST(SafeImport, AFailedImportLeavesEveryFileAsItWasAndRemovesWhatItWrote) {
  const std::string project = project_json({"sims\\run1", "sims\\run2"});
  RawEntry bad = RawEntry::stored("run2/z.dat", "bad data");
  bad.crc ^= 1;
  const std::vector<RawEntry> entries = {RawEntry::stored("Demo.kvproj", project),
                                         RawEntry::stored("run1/a.dat", "new a"),
                                         RawEntry::stored("run1/deep/b.dat", "new b"),
                                         RawEntry::stored("run2/c.dat", "new c"),
                                         bad,
                                         RawEntry::stored("run2/after.dat", "after")};
  struct Case {
    std::string label;
    std::vector<std::pair<std::string, std::string>> there; // below the destination, before
  };
  const std::vector<Case> cases = {
      {"over an earlier import",
       {{"Demo.kvproj", "the earlier project"},
        {"sims/run1/a.dat", "old a"},
        {"sims/run1/deep/b.dat", "old b"},
        {"sims/run2/z.dat", "old z"},
        {"sims/run2/mine.txt", "the user's"}}},
      {"into a folder holding only the user's own", {{"notes.txt", "the user's"}}},
      {"into a new folder", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string dest = dir.str("dest");
    for (const auto& [rel, content] : c.there)
      write_file(dest + "/" + rel, content);
    if (c.there.empty()) fs::create_directories(dest);
    const auto before = tree_of(dest);
    write_file(dir.str("in.zip"), build_zip(entries));
    const auto r = import_archive(dir.str("in.zip"), dest);
    const std::string context = "Failed to extract run2/z.dat to \"" + dest + "/sims/run2/z.dat\"";
    ASSERT_TRUE(failed_with(r, context)) << r.error();
    EXPECT_TRUE(r.error().ends_with("; the files it had written were removed")) << r.error();
    EXPECT_EQ(tree_of(dest), before);
    // No file of the import's own under another name, and no folder it made, is left.
    std::vector<std::string> all;
    for (const auto& item : fs::recursive_directory_iterator(dest))
      all.push_back(fs::relative(item.path(), dest).string());
    std::sort(all.begin(), all.end());
    std::vector<std::string> expected;
    for (const auto& [rel, content] : c.there)
      for (fs::path p = rel; !p.empty(); p = p.parent_path())
        expected.push_back(p.string());
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(all, expected);
  }
}

} // namespace
} // namespace kv::archive::test
