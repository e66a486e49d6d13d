/*
 * Tests ZipWriter against an independent reader. Each test writes through a raw file descriptor,
 * then python_listing opens the result with Python's zipfile, runs testzip, and prints the entry
 * count, the last name and its content. The tests check that Zip64 structures appear only when an
 * entry count above 65535 or an offset past 4 GiB needs them. They also check that a duplicate
 * folder name is refused and that abort_file removes a started entry and frees its name.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "export/fixtures.h"
#include "archive/zip_writer.h"

namespace kv::archive::test {
namespace {

// Python's zipfile reads Zip64 structures strictly; it lists the archive and tests it.
std::string python_listing(const std::string &zip) {
  std::string out;
  // The printed line is the count, the last name and its decoded content, separated by spaces; a
  // failed assert or an unreadable archive gives a nonzero rc.
  const int rc =
      run("python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None; "
          "print(len(z.namelist()), z.namelist()[-1], z.read(z.namelist()[-1]).decode())\" '" +
              zip + "'",
          &out);
  EXPECT_EQ(rc, 0) << out;
  return out;
}

TEST(ZipWriter, SmallArchivesHoldNoZip64Structures) {
  TempDir dir;
  const std::string zip = dir.str("a.zip");
  {
    const int fd = ::open(zip.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ZipWriter w(fd);
    EntryOptions o;
    ASSERT_EQ(w.add_folder("d", o), "");
    ASSERT_EQ(w.start_file("d/f.txt", o), "");
    ASSERT_EQ(w.write("hi", 2), "");
    // "d" was stored as "d/", so the same name with a slash is a duplicate; the refusal leaves the
    // archive valid, holding two entries.
    EXPECT_EQ(w.add_folder("d/", o), "invalid Zip archive: Duplicate filename: d/");
    ASSERT_EQ(w.finish(), "");
    ::close(fd);
  }
  const std::string bytes = read_file(zip);
  // These are the signatures of the Zip64 end record and its locator, which neither appears when
  // the count and offsets fit.
  EXPECT_EQ(bytes.find(std::string("PK\x06\x06", 4)), std::string::npos);
  EXPECT_EQ(bytes.find(std::string("PK\x06\x07", 4)), std::string::npos);
  EXPECT_EQ(python_listing(zip), "2 d/f.txt hi\n");
}

TEST(ZipWriter, MoreThan65535EntriesGetTheZip64EndRecords) {
  TempDir dir;
  const std::string zip = dir.str("many.zip");
  {
    const int fd = ::open(zip.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ZipWriter w(fd);
    EntryOptions o;
    // 65536 folders plus one file make 65537 entries, more than the 16-bit count of the plain end
    // record holds.
    for (int i = 0; i < 65536; ++i)
      ASSERT_EQ(w.add_folder("f" + std::to_string(i), o), "");
    ASSERT_EQ(w.start_file("last.txt", o), "");
    ASSERT_EQ(w.write("end", 3), "");
    ASSERT_EQ(w.finish(), "");
    ::close(fd);
  }
  EXPECT_NE(read_file(zip).find(std::string("PK\x06\x06", 4)), std::string::npos);
  EXPECT_EQ(python_listing(zip), "65537 last.txt end\n");
}

TEST(ZipWriter, EntriesPast4GiBCarryTheirOffsetInAZip64Field) {
  TempDir dir;
  const std::string zip = dir.str("far.zip");
  {
    // The archive starts 4 GiB into a sparse file, so every offset needs Zip64.
    const int fd = ::open(zip.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    // The second argument starts the archive at 0x100000000, which is 4 GiB.
    ZipWriter w(fd, 0x100000000ull);
    EntryOptions o;
    ASSERT_EQ(w.add_folder("run1", o), "");
    ASSERT_EQ(w.start_file("run1/a.txt", o), "");
    ASSERT_EQ(w.write("far away", 8), "");
    ASSERT_EQ(w.finish(), "");
    ::close(fd);
  }
  const std::string tail = [&] {
    std::string all;
    const int fd = ::open(zip.c_str(), O_RDONLY);
    all.resize(4096);
    // Reads at most 4096 bytes from where the archive starts; the sparse space before it is never
    // read.
    const auto n = ::pread(fd, all.data(), all.size(), 0x100000000ll);
    ::close(fd);
    all.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return all;
  }();
  EXPECT_NE(tail.find(std::string("\x01\x00\x08\x00\x00\x00\x00\x00\x01\x00\x00\x00", 12)), std::string::npos)
      << "a Zip64 extra field with the offset 0x100000000";
  EXPECT_EQ(python_listing(zip), "2 run1/a.txt far away\n");
}

TEST(ZipWriter, ADroppedEntryLeavesNoTrace) {
  TempDir dir;
  const std::string zip = dir.str("d.zip");
  const int fd = ::open(zip.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  {
    ZipWriter w(fd);
    EntryOptions o;
    ASSERT_EQ(w.start_file("keep.txt", o), "");
    ASSERT_EQ(w.write("kept", 4), "");
    ASSERT_EQ(w.start_file("drop.txt", o), "");
    ASSERT_EQ(w.write(std::string(100000, 'x').data(), 100000), "");
    // Drops the 100000 bytes already written for drop.txt; the later count of 2 shows that only
    // the second drop.txt reached the directory.
    w.abort_file();
    ASSERT_EQ(w.start_file("drop.txt", o), "") << "the name is free again";
    ASSERT_EQ(w.write("again", 5), "");
    // Not finished: the writer completes the archive when it goes.
  }
  ::close(fd);
  EXPECT_EQ(python_listing(zip), "2 drop.txt again\n");
}

} // namespace
} // namespace kv::archive::test
