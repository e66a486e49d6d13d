#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>

#include "archive/import.h"
#include "archive/zip_writer.h"
#include "support/archive_fixtures.h"
#include "support/result_text.h"

namespace kv::archive::test {
namespace {

// Python's zipfile reads Zip64 structures strictly; it lists the archive and tests it.
std::string python_listing(const std::string& zip) {
  std::string out;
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
    ASSERT_TRUE(w.add_folder("d", o).ok());
    ASSERT_TRUE(w.start_file("d/f.txt", o).ok());
    ASSERT_TRUE(w.write("hi", 2).ok());
    EXPECT_EQ(kv::test::error_of(w.add_folder("d/", o)), "invalid Zip archive: Duplicate filename: d/");
    ASSERT_TRUE(w.finish().ok());
    ::close(fd);
  }
  const std::string bytes = read_file(zip);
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
    for (int i = 0; i < 65536; ++i)
      ASSERT_TRUE(w.add_folder("f" + std::to_string(i), o).ok());
    ASSERT_TRUE(w.start_file("last.txt", o).ok());
    ASSERT_TRUE(w.write("end", 3).ok());
    ASSERT_TRUE(w.finish().ok());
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
    ZipWriter w(fd, 0x100000000ull);
    EntryOptions o;
    ASSERT_TRUE(w.add_folder("run1", o).ok());
    ASSERT_TRUE(w.start_file("run1/a.txt", o).ok());
    ASSERT_TRUE(w.write("far away", 8).ok());
    ASSERT_TRUE(w.finish().ok());
    ::close(fd);
  }
  const std::string tail = [&] {
    std::string all;
    const int fd = ::open(zip.c_str(), O_RDONLY);
    all.resize(4096);
    const auto n = ::pread(fd, all.data(), all.size(), 0x100000000ll);
    ::close(fd);
    all.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return all;
  }();
  // The Zip64 field holds the file's three values: 8 bytes, its compressed size, then the
  // local header's offset 0x100000023, past the folder entry's 35-byte header at 0x100000000.
  const auto field = tail.find(std::string("\x01\x00\x18\x00\x08\x00\x00\x00\x00\x00\x00\x00", 12));
  ASSERT_NE(field, std::string::npos) << "a Zip64 extra field with the entry's three values";
  EXPECT_EQ(tail.substr(field + 20, 8), std::string("\x23\x00\x00\x00\x01\x00\x00\x00", 8));
  EXPECT_EQ(python_listing(zip), "2 run1/a.txt far away\n");
  std::string out;
  EXPECT_EQ(run("unzip -tq '" + zip + "'", &out), 0) << out;
}

// The import opens each run file through its own record, whose Zip64 offset must lead it to
// the entry 4 GiB into the file, not to the start.
TEST(ZipWriter, EntriesPast4GiBAreImportedFromTheirZip64Offsets) {
  TempDir dir;
  const std::string zip = dir.str("far.zip");
  const std::string project = project_json({"run1"});
  {
    const int fd = ::open(zip.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ZipWriter w(fd, 0x100000000ull);
    EntryOptions o;
    ASSERT_TRUE(w.start_file("Demo.kvproj", o).ok());
    ASSERT_TRUE(w.write(project.data(), project.size()).ok());
    ASSERT_TRUE(w.start_file("run1/a.txt", o).ok());
    ASSERT_TRUE(w.write("far away", 8).ok());
    ASSERT_TRUE(w.finish().ok());
    ::close(fd);
  }
  const auto r = import_archive(zip, dir.str("dest"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(tree_of(dir.str("dest")), (std::vector<std::pair<std::string, std::string>>{
                                          {"Demo.kvproj", project}, {"run1/a.txt", "far away"}}));
}

// 4,294,967,295 bytes is the largest entry the export writes, and exactly the value that a
// 32-bit size field cannot hold for itself: the sizes go into Zip64 fields, the entry after it
// gets a Zip64 offset, and every reader takes the archive. Stored, so that the test costs disk
// rather than compression time.
TEST(ZipWriter, EntryOfTheLargestSizeGetsZip64Sizes) {
  TempDir dir;
  const std::string zip = dir.str("big.zip");
  {
    const int fd = ::open(zip.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ZipWriter w(fd);
    EntryOptions o;
    o.method = 0;
    ASSERT_TRUE(w.start_file("Demo.kvproj", o).ok());
    const std::string project = project_json({"run1"});
    ASSERT_TRUE(w.write(project.data(), project.size()).ok());
    ASSERT_TRUE(w.start_file("run1/big.dat", o, ZipWriter::max_entry_size).ok());
    const std::string zeros(64 << 20, '\0');
    for (std::uint64_t left = ZipWriter::max_entry_size; left > 0;) {
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
      ASSERT_TRUE(w.write(zeros.data(), n).ok());
      left -= n;
    }
    ASSERT_TRUE(w.start_file("run1/after.txt", o).ok());
    ASSERT_TRUE(w.write("after", 5).ok());
    ASSERT_TRUE(w.finish().ok());
    ::close(fd);
  }
  std::string out;
  ASSERT_EQ(
      run("python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); assert z.testzip() is None; "
          "print(z.getinfo('run1/big.dat').file_size, z.read('run1/after.txt').decode())\" '" +
              zip + "'",
          &out),
      0)
      << out;
  EXPECT_EQ(out, "4294967295 after\n");
  EXPECT_EQ(run("unzip -tq '" + zip + "'", &out), 0) << out;
  ASSERT_EQ(run(seven_zip() + " t -tzip '" + zip + "'", &out), 0) << out;
  EXPECT_NE(out.find("Everything is Ok"), std::string::npos) << out;
  EXPECT_EQ(out.find("Warning"), std::string::npos) << out;

  // Our import reads the directory and the sizes; with less room than the entry declares it
  // stops there, before writing 4 GiB.
  ImportOptions options;
  options.room_limit = 1 << 20;
  const auto r = import_archive(zip, dir.str("dest"), options);
  const std::string context = "Not enough free space in \"" + dir.str("dest") + "\"";
  EXPECT_TRUE(failed_with(r, context));
  // Counted in whole blocks of the file system: the three files and the folder run1.
  struct statvfs vfs {};
  ASSERT_EQ(::statvfs(dir.str().c_str(), &vfs), 0);
  const std::uint64_t block = vfs.f_frsize;
  const auto in_blocks = [&](std::uint64_t size) {
    return std::max<std::uint64_t>(1, (size + block - 1) / block) * block;
  };
  const std::uint64_t taken =
      in_blocks(ZipWriter::max_entry_size) + in_blocks(5) + in_blocks(project_json({"run1"}).size()) + block;
  EXPECT_NE(cause_of(r, context).find(std::to_string(taken) + " bytes"), std::string::npos) << r.error();
}

TEST(ZipWriter, ADroppedEntryLeavesNoTrace) {
  TempDir dir;
  const std::string zip = dir.str("d.zip");
  const int fd = ::open(zip.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  {
    ZipWriter w(fd);
    EntryOptions o;
    ASSERT_TRUE(w.start_file("keep.txt", o).ok());
    ASSERT_TRUE(w.write("kept", 4).ok());
    ASSERT_TRUE(w.start_file("drop.txt", o).ok());
    ASSERT_TRUE(w.write(std::string(100000, 'x').data(), 100000).ok());
    w.abort_file();
    ASSERT_TRUE(w.start_file("drop.txt", o).ok()) << "the name is free again";
    ASSERT_TRUE(w.write("again", 5).ok());
    // Not finished: the writer completes the archive when it goes.
  }
  ::close(fd);
  EXPECT_EQ(python_listing(zip), "2 drop.txt again\n");
}

} // namespace
} // namespace kv::archive::test
