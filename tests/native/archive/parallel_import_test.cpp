#include <gtest/gtest.h>

#include <random>

#include "archive/export.h"
#include "archive/import.h"
#include "support/archive_fixtures.h"

namespace kv::archive::test {
namespace {

const std::string kProject = project_json({"simulations\\Demo\\run1", "simulations\\Demo\\run2"});

// Many run files of every size, folders deep and flat, so that several workers extract at once
// and batches end and begin.
TEST(ParallelImport, WritesTheFilesOfTheArchive) {
  TempDir dir;
  const std::string proj = dir.str("proj");
  write_file(proj + "/Demo.kvproj", kProject);
  for (int i = 0; i < 300; ++i) {
    const std::string run = proj + "/simulations/Demo/run" + std::to_string(1 + i % 2);
    const std::string sub = i % 3 ? "/deep/er/" : "/";
    write_file(
        run + sub + "f" + std::to_string(i) + ".dat",
        random_bytes(i % 50 == 0 ? 1'300'000 : static_cast<std::size_t>(i * 101), static_cast<unsigned>(i)));
  }
  testing::internal::CaptureStdout();
  const auto exported = export_archive(
      {proj + "/Demo.kvproj", proj + "/simulations/Demo/run1", proj + "/simulations/Demo/run2"},
      dir.str("Demo.bzip2"), CompressionMethod::Bzip2);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(exported.ok()) << exported.error();
  const auto r = import_archive(dir.str("Demo.bzip2"), dir.str("dest"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(tree_of(dir.str("dest/simulations")), tree_of(proj + "/simulations"));
}

// Failures are answered as the entries come, whichever thread meets them first.
TEST(ParallelImport, TheFirstFailingEntryIsTheOneAnswered) {
  std::vector<RawEntry> entries{RawEntry::stored("Demo.kvproj", kProject)};
  for (int i = 0; i < 40; ++i)
    entries.push_back(RawEntry::stored("run1/f" + std::to_string(i) + ".dat", random_bytes(70'000, i)));
  RawEntry early = RawEntry::stored("run1/early.dat", random_bytes(900'000, 99)); // slow to check
  early.crc ^= 1;
  RawEntry late = RawEntry::stored("run2/late.dat", "late");
  late.crc ^= 1;
  entries.insert(entries.begin() + 5, early);
  entries.push_back(late);
  TempDir dir;
  write_file(dir.str("in.zip"), build_zip(entries));
  const auto r = import_archive(dir.str("in.zip"), dir.str("dest"));
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(failed_with(r, "Failed to extract run1/early.dat to \"" + dir.str("dest") +
                                 "/simulations/Demo/run1/early.dat\""));
  EXPECT_FALSE(fs::exists(dir.str("dest/Demo.kvproj")));
}

// Entries that meet on one path keep the order of the archive: the later file of one name
// wins, and a file where a later entry needs a folder fails that entry as it did one by one.
TEST(ParallelImport, EntriesOnTheSamePathMeetInArchiveOrder) {
  struct Case {
    const char* what;
    std::vector<RawEntry> entries;
    std::string error; // empty: the import succeeds
  };
  const std::vector<Case> cases{
      {"one name twice",
       {RawEntry::stored("Demo.kvproj", kProject), RawEntry::stored("run1/a.dat", "first"),
        RawEntry::stored("run1/b.dat", "b"), RawEntry::stored("run1/a.dat", "second")},
       ""},
      {"a file where a folder is needed",
       {RawEntry::stored("Demo.kvproj", kProject), RawEntry::stored("run1/a", "file"),
        RawEntry::stored("run1/a/b.dat", "below")},
       "Failed to create directory \"{dest}/simulations/Demo/run1/a\""},
      {"a folder where a file is wanted",
       {RawEntry::stored("Demo.kvproj", kProject), RawEntry::stored("run1/a/b.dat", "below"),
        RawEntry::stored("run1/a", "file")},
       "Failed to create output file \"{dest}/simulations/Demo/run1/a\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    write_file(dir.str("in.zip"), build_zip(c.entries));
    const auto r = import_archive(dir.str("in.zip"), dir.str("dest"));
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(read_file(dir.str("dest/simulations/Demo/run1/a.dat")), "second");
      continue;
    }
    std::string expected = c.error;
    expected.replace(expected.find("{dest}"), 6, dir.str("dest"));
    EXPECT_TRUE(failed_with(r, expected));
  }
}

} // namespace
} // namespace kv::archive::test
