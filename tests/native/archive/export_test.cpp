/*
 * Tests export_archive end to end. A project tree on disk is written as a zip whose file entries
 * are bzip2 streams, then checked with unzip, 7-Zip and Python's zipfile. The central directory
 * and local headers are also read straight from the bytes. Further tests pin the progress lines
 * printed to stdout and the exact error text of each failure. They also check that a failure
 * leaves the destination as it was, and how pipes, devices, links, oversized files and names that
 * are not UTF-8 are handled. DosTime checks the conversion from seconds to DOS date and time
 * fields.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "archive/export.h"
#include "archive/zip_writer.h"
#include "base/byte_order.h"
#include "support/apart.h"
#include "support/archive_fixtures.h"

namespace kv::archive::test {
namespace {

// A project as the runner leaves it: a project file and two runs, one with an empty file,
// an empty folder, a nested file and a name outside ASCII.
struct Project {
  // dir is declared first, so it is built before the paths that use it.
  TempDir dir;
  std::string root = dir.str("proj");
  std::string run1 = root + "/simulations/Demo/run1";
  std::string run2 = root + "/simulations/Demo/run2";

  Project() {
    write_file(root + "/Demo.kvproj", R"({"name":"Demo","data":{}})");
    std::string floats;
    // 5,000 float32 values, 20,000 bytes, written in the machine's byte order.
    for (int i = 0; i < 5000; ++i) {
      const float f = static_cast<float>(i) * 0.25f;
      floats.append(reinterpret_cast<const char*>(&f), sizeof f);
    }
    write_file(run1 + "/utPelmin-A.dat", floats);
    write_file(run1 + "/utPelmin.txt", "Pelmin report\nline two\n");
    write_file(run1 + "/empty.txt", "");
    // The name holds é as UTF-8 bytes, so its entry must carry the UTF-8 flag.
    write_file(run1 + "/R\xC3\xA9sum\xC3\xA9.txt", "accent");
    write_file(run1 + "/sub/nested.txt", "nested");
    // An empty folder, which the archive must keep as a folder entry of its own.
    fs::create_directories(run1 + "/sub/hollow");
    write_file(run2 + "/it's.txt", "quote");
  }
  // The roots as the export takes them. Entries are named from each root's parent, as Demo.kvproj,
  // run1/… and run2/….
  std::vector<std::string> roots() const { return {root + "/Demo.kvproj", run1, run2}; }
};

// Fields of one central directory record, in the order central_directory fills them.
struct Header {
  std::uint16_t made_by, needed, flags, method, time, date;
  std::uint32_t crc, compressed, uncompressed, external, offset;
  std::uint16_t extra_len;
  std::string name;
};

std::uint16_t u16(const std::string& s, std::size_t at) {
  // Reads a little-endian value at byte offset `at`, the way every zip field is stored.
  return static_cast<std::uint16_t>(read_le(reinterpret_cast<const unsigned char*>(s.data() + at), 2));
}
std::uint32_t u32(const std::string& s, std::size_t at) {
  return static_cast<std::uint32_t>(read_le(reinterpret_cast<const unsigned char*>(s.data() + at), 4));
}

// The central directory, read straight from the bytes.
std::vector<Header> central_directory(const std::string& zip) {
  // With no archive comment, the end record is the last 22 bytes. Its offset 10 holds the entry
  // count, and offset 16 holds where the central directory starts.
  const std::size_t eocd = zip.size() - 22;
  EXPECT_EQ(u32(zip, eocd), 0x06054b50u);
  EXPECT_EQ(u16(zip, eocd + 20), 0) << "no archive comment";
  std::vector<Header> out;
  std::size_t at = u32(zip, eocd + 16);
  for (int i = 0; i < u16(zip, eocd + 10); ++i) {
    EXPECT_EQ(u32(zip, at), 0x02014b50u);
    Header h{u16(zip, at + 4),
             u16(zip, at + 6),
             u16(zip, at + 8),
             u16(zip, at + 10),
             u16(zip, at + 12),
             u16(zip, at + 14),
             u32(zip, at + 16),
             u32(zip, at + 20),
             u32(zip, at + 24),
             u32(zip, at + 38),
             u32(zip, at + 42),
             u16(zip, at + 30),
             zip.substr(at + 46, u16(zip, at + 28))};
    EXPECT_EQ(u16(zip, at + 32), 0) << "no file comment";
    EXPECT_EQ(u16(zip, at + 34), 0) << "disk 0";
    EXPECT_EQ(u16(zip, at + 36), 0) << "internal attributes";
    // Each record is 46 fixed bytes, then the name and extra field. Comments were checked to be
    // empty, so they add nothing.
    at += 46 + h.name.size() + h.extra_len;
    out.push_back(h);
  }
  return out;
}

std::string export_ok(const std::vector<std::string>& roots, const std::string& dest) {
  // The export's progress lines go to stdout; they are captured and returned for the tests that
  // check them.
  testing::internal::CaptureStdout();
  const auto exported = export_archive(roots, dest, CompressionMethod::Bzip2);
  const auto out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(exported.ok()) << exported.error();
  return out;
}

// The error text of an export that should fail; none when it succeeded.
std::optional<std::string> export_failing(const std::vector<std::string>& roots, const std::string& dest) {
  testing::internal::CaptureStdout();
  auto exported = export_archive(roots, dest, CompressionMethod::Bzip2);
  // The captured text is dropped, but the capture must still be ended.
  testing::internal::GetCapturedStdout();
  if (exported.ok()) return std::nullopt;
  return exported.error();
}

TEST(Export, ArchiveIsReadByOtherToolsAndExtractsByteIdentical) {
  Project p;
  // A C-scan file of several blocks as the engine writes them: float32 zeros but for a few
  // echoes, and a file of random bytes.
  std::vector<float> scans(1'500'000, 0.0f);
  // Every 1,999 floats, an echo of up to 40 decaying values, with zeros elsewhere: 6,000,000 bytes
  // with long runs for the block coder.
  for (std::size_t i = 0; i < scans.size(); i += 1999)
    for (std::size_t k = 0; k < 40 && i + k < scans.size(); ++k)
      scans[i + k] = static_cast<float>((i / 1999) % 17) * 0.01f / static_cast<float>(k + 1);
  write_file(p.run1 + "/utPelmin-C.dat",
             std::string(reinterpret_cast<const char*>(scans.data()), scans.size() * sizeof(float)));
  write_file(p.run1 + "/noise.dat", random_bytes(1'300'000, 4));
  const std::string dest = p.dir.str("Demo.bzip2");
  export_ok(p.roots(), dest);

  std::string out;
  EXPECT_EQ(run("unzip -t '" + dest + "'", &out), 0) << out;
  EXPECT_EQ(run(seven_zip() + " t '" + dest + "'", &out), 0) << out;
  // testzip checks every entry's CRC and returns None when all pass; the script then extracts to a
  // third folder.
  const std::string py = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1])\nassert z.testzip() is None\n"
                         "z.extractall(sys.argv[2])\n";
  write_file(p.dir.str("check.py"), py);
  ASSERT_EQ(run("python3 '" + p.dir.str("check.py") + "' '" + dest + "' '" + p.dir.str("py") + "'", &out), 0)
      << out;
  ASSERT_EQ(run("unzip -q '" + dest + "' -d '" + p.dir.str("uz") + "'", &out), 0) << out;
  ASSERT_EQ(run(seven_zip() + " x -y '-o" + p.dir.str("7z") + "' '" + dest + "'", &out), 0) << out;

  // All three extractions must match the source tree file by file, the empty folder included.
  for (const char* extracted : {"py", "uz", "7z"}) {
    const fs::path base = p.dir.path() / extracted;
    EXPECT_EQ(read_file(base / "Demo.kvproj"), read_file(p.root + "/Demo.kvproj"));
    EXPECT_EQ(tree_of(base / "run1"), tree_of(p.run1)) << extracted;
    EXPECT_EQ(tree_of(base / "run2"), tree_of(p.run2)) << extracted;
    EXPECT_TRUE(fs::is_directory(base / "run1/sub/hollow")) << extracted;
  }
  // The modes read back as folders and regular files with 755.
  struct stat st {};
  ASSERT_EQ(::stat((p.dir.path() / "uz/run1/utPelmin.txt").c_str(), &st), 0);
  // Regular files are stored with mode 755, so that is what unzip sets on them.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST(Export, HeadersCarryTheFormatsFields) {
  Project p;
  const std::string dest = p.dir.str("Demo.bzip2");
  export_ok(p.roots(), dest);
  const std::string zip = read_file(dest);
  const auto entries = central_directory(zip);

  // At least ten entries: the project file plus the folders and files of both runs.
  ASSERT_GE(entries.size(), 10u);
  EXPECT_EQ(entries[0].name, "Demo.kvproj");
  EXPECT_EQ(entries[1].name, "run1/");
  std::map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < entries.size(); ++i)
    position[entries[i].name] = i;
  // Depth first, a folder before its contents; the second run after the whole first one.
  EXPECT_LT(position.at("run1/sub/"), position.at("run1/sub/nested.txt"));
  EXPECT_LT(position.at("run1/sub/"), position.at("run1/sub/hollow/"));
  // run2/ is second to last, since run2 holds a single file.
  EXPECT_EQ(position.at("run2/"), entries.size() - 2);
  EXPECT_EQ(entries.back().name, "run2/it's.txt");

  for (const auto& e : entries) {
    SCOPED_TRACE(e.name);
    const bool folder = e.name.back() == '/';
    const bool ascii = std::all_of(e.name.begin(), e.name.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // Folders and files differ in made-by, needed version and method: 0 (stored) for folders, 12
    // (bzip2) for files. Names outside ASCII set flag 0x0800.
    EXPECT_EQ(e.made_by, folder ? 0x0314 : 0x032E);
    EXPECT_EQ(e.needed, folder ? 20 : 46);
    EXPECT_EQ(e.flags, ascii ? 0 : 0x0800);
    EXPECT_EQ(e.method, folder ? 0 : 12);
    // External attributes hold the Unix mode in their upper 16 bits: 040755 for a folder, 0100755
    // for a regular file.
    EXPECT_EQ(e.external, (folder ? 0040755u : 0100755u) << 16);
    EXPECT_EQ(e.extra_len, 0);
    // Every entry must carry the same time and date as the first one.
    EXPECT_EQ(e.time, entries[0].time);
    EXPECT_EQ(e.date, entries[0].date);
    if (folder) {
      EXPECT_EQ(e.crc, 0u);
      EXPECT_EQ(e.compressed, 0u);
      EXPECT_EQ(e.uncompressed, 0u);
    }
    // The local header repeats the central values (back-filled, no data descriptor).
    const std::size_t at = e.offset;
    // The local header sits at the central record's offset. Its fields lie 2 bytes earlier than in
    // the central record, which has an extra made-by field in front.
    EXPECT_EQ(u32(zip, at), 0x04034b50u);
    EXPECT_EQ(u16(zip, at + 4), e.needed);
    EXPECT_EQ(u16(zip, at + 6), e.flags);
    EXPECT_EQ(u16(zip, at + 8), e.method);
    EXPECT_EQ(u32(zip, at + 14), e.crc);
    EXPECT_EQ(u32(zip, at + 18), e.compressed);
    EXPECT_EQ(u32(zip, at + 22), e.uncompressed);
    EXPECT_EQ(u16(zip, at + 28), 0) << "no local extra field";
    if (!folder) {
      // File data starts right after the 30-byte local header and the name, since there is no
      // extra field.
      EXPECT_EQ(zip.substr(at + 30 + e.name.size(), 4), "BZh6");
    }
  }
  const auto& empty = entries[position.at("run1/empty.txt")];
  EXPECT_EQ(empty.crc, 0u);
  EXPECT_EQ(empty.uncompressed, 0u);
  EXPECT_EQ(empty.compressed, 14u) << "an empty bzip2 stream: header and end-of-stream marker";
  EXPECT_EQ(entries[position.at("run1/utPelmin.txt")].crc, crc_of("Pelmin report\nline two\n"));
}

TEST(Export, WritesOneLinePerFileWithQuotedPathAndName) {
  TempDir dir;
  const std::string base = dir.str();
  write_file(base + "/p/Demo.kvproj", "{}");
  write_file(base + "/p/sims/run2/it's.txt", "q");
  // A root given with Windows separators: shown as received, separators doubled.
  const std::string out = export_ok({base + "/p/Demo.kvproj", base + "/p\\sims\\run2"}, base + "/x.bzip2");
  EXPECT_EQ(out, "adding file \"" + base + "/p/Demo.kvproj\" as \"Demo.kvproj\" ...\n" + "adding file \"" +
                     base + "/p\\\\sims\\\\run2/it\\'s.txt\" as \"run2/it's.txt\" ...\n");
}

TEST(Export, EmptyRootListGivesAnEmptyArchive) {
  TempDir dir;
  export_ok({}, dir.str("e.bzip2"));
  const std::string zip = read_file(dir.str("e.bzip2"));
  // Only an end record: its signature and 18 zero bytes, for no entries and a central directory of
  // size 0 at offset 0.
  EXPECT_EQ(zip, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

TEST(Export, ExistingDestinationIsOverwritten) {
  Project p;
  const std::string dest = p.dir.str("d.bzip2");
  write_file(dest, std::string(100000, 'x'));
  export_ok({p.run2}, dest);
  std::string out;
  EXPECT_EQ(run("unzip -t '" + dest + "'", &out), 0) << out;
  // Written beside it and renamed over it: nothing else is left in the folder.
  std::vector<std::string> names;
  for (const auto& item : fs::directory_iterator(p.dir.path()))
    names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  // Only the new archive and the project remain, so no temporary file is left beside it.
  EXPECT_EQ(names, (std::vector<std::string>{"d.bzip2", "proj"}));
}

// A failed export leaves whatever stood at the destination as it was, and no file beside it:
// an earlier archive, or nothing.
TEST(Export, FailuresAnswerTheirTextAndLeaveTheDestinationAsItWas) {
  Project p;
  const std::string dest = p.dir.str("out/f.bzip2");
  struct Case {
    std::vector<std::string> roots;
    std::string error;
  };
  // A second folder also named run1, whose entry name clashes with the project's run1/.
  const std::string other_run1 = p.dir.str("elsewhere/run1");
  write_file(other_run1 + "/x.txt", "x");
  // The error texts are compared exactly; inside quoted paths, backslashes appear doubled.
  const std::vector<Case> cases = {
      {{p.root + "/missing.kvproj"}, "Path does not exist: \"" + p.root + "/missing.kvproj\""},
      {{p.root + "/Demo.kvproj", p.run1 + "/..\\.."}, "\"" + p.run1 + "/..\\\\..\" is a non UTF-8 path"},
      {{"/"}, "\"/\" is a non UTF-8 path"},
      {{p.run2, other_run1, p.run1}, "invalid Zip archive: Duplicate filename: run1/"},
      {{p.run2, p.run2 + "/it's.txt", p.run2 + "/it's.txt"},
       "invalid Zip archive: Duplicate filename: it's.txt"},
  };
  const std::vector<std::optional<std::string>> earliers = {std::nullopt, "an earlier archive"};
  for (const auto& earlier : earliers) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.error + (earlier ? " over an earlier archive" : ""));
      // Each case starts from an empty out folder, holding either an earlier archive at dest or
      // nothing.
      fs::remove_all(p.dir.str("out"));
      fs::create_directories(p.dir.str("out"));
      if (earlier) write_file(dest, *earlier);
      EXPECT_EQ(export_failing(c.roots, dest), c.error);
      if (earlier)
        EXPECT_EQ(read_file(dest), *earlier);
      else
        EXPECT_FALSE(fs::exists(dest));
      // The folder holds the earlier archive or nothing at all, so no partial file is left beside
      // the destination.
      EXPECT_EQ(std::distance(fs::directory_iterator(p.dir.str("out")), fs::directory_iterator()),
                earlier ? 1 : 0);
    }
  }
}

TEST(Export, DestinationInAMissingFolderCreatesNothing) {
  Project p;
  const std::string dest = p.dir.str("no/such/folder/a.bzip2");
  EXPECT_EQ(export_failing(p.roots(), dest), "Failed to create archive file: \"" + dest + "\"");
  // The missing folders must not be created either.
  EXPECT_FALSE(fs::exists(p.dir.str("no")));
}

TEST(Export, UnreadableFileFailsAndWritesNoArchive) {
  Project p;
  const std::string secret = p.run2 + "/secret.dat";
  write_file(secret, "s");
  // Mode none removes every permission bit from the file.
  fs::permissions(secret, fs::perms::none);
  const std::string dest = p.dir.str("u.bzip2");
  // In a child bound by the permission bits, so that the file is unreadable for root too.
  const auto exported =
      kv::test::run_apart(kv::test::Apart::permissions_bind_root(), [&]() -> kv::test::ApartResult {
        const auto result = export_archive({p.run2}, dest, CompressionMethod::Bzip2);
        return kv::test::ApartResult::gave({result.ok() ? "exported" : result.error()});
      });
  // unavailable is empty when the child could run. Its one field is either the export's error text
  // or "exported".
  ASSERT_EQ(exported.unavailable, "");
  EXPECT_EQ(exported.fields, std::vector<std::string>{"Failed to open file \"" + secret + "\" for reading"});
  EXPECT_FALSE(fs::exists(dest));
}

TEST(Export, NameThatIsNotUtf8FailsWithItsQuotedForm) {
  Project p;
  write_file(p.run2 + "/bad\xFF.dat", "b");
  EXPECT_EQ(export_failing({p.run2}, p.dir.str("n.bzip2")), "\"bad\\xff.dat\" is a non UTF-8 path");
}

TEST(Export, FileTooLargeForTheEntryFormatFailsAndIsDropped) {
  Project p;
  const std::string big = p.run2 + "/big.dat";
  write_file(big, "");
  // Sparse: no disk space, and the size is refused before anything is read.
  fs::resize_file(big, ZipWriter::max_entry_size + 1);
  const std::string dest = p.dir.str("big.bzip2");
  write_file(dest, "earlier");
  EXPECT_EQ(export_failing({p.run2}, dest), "Failed to write file \"run2/big.dat\" into zip");
  // The earlier file at dest is kept as it was.
  EXPECT_EQ(read_file(dest), "earlier");
}

TEST(Export, NeverReadsItselfPipesOrDevices) {
  Project p;
  const std::string fifo = p.run1 + "/pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  ASSERT_EQ(::mkfifo(p.dir.str("root-pipe").c_str(), 0644), 0);
  const std::string dest = p.run1 + "/inside.bzip2";
  // Would block for ever if any of these were opened for reading.
  export_ok({p.dir.str("root-pipe"), "/dev/zero", p.run1}, dest);
  std::string listing;
  ASSERT_EQ(run("unzip -Z1 '" + dest + "'", &listing), 0) << listing;
  EXPECT_EQ(listing.find("inside.bzip2"), std::string::npos) << listing;
  EXPECT_NE(listing.find("run1/pipe/"), std::string::npos) << "a walked pipe becomes a folder entry";
  EXPECT_EQ(listing.find("root-pipe"), std::string::npos);
  EXPECT_EQ(listing.find("zero"), std::string::npos);
}

TEST(Export, LinksAreArchivedByWhatTheyReachWithoutDescending) {
  Project p;
  // A link to a folder, one to a file and one to a missing path.
  fs::create_symlink(p.run2, p.run1 + "/to-run2");
  fs::create_symlink(p.run1 + "/utPelmin.txt", p.run1 + "/to-report");
  fs::create_symlink(p.dir.str("nowhere"), p.run1 + "/dangling");
  const std::string dest = p.dir.str("l.bzip2");
  export_ok({p.run1}, dest);
  std::string listing;
  ASSERT_EQ(run("unzip -Z1 '" + dest + "'", &listing), 0) << listing;
  // The folder link and the dangling link both appear as folder entries; the file link appears as
  // a file.
  EXPECT_NE(listing.find("run1/to-run2/\n"), std::string::npos);
  EXPECT_EQ(listing.find("run1/to-run2/it"), std::string::npos) << "not followed into";
  EXPECT_NE(listing.find("run1/to-report\n"), std::string::npos);
  EXPECT_NE(listing.find("run1/dangling/\n"), std::string::npos);
}

TEST(DosTime, ConvertsUtcAndFallsBackOutsideItsYears) {
  struct Case {
    std::int64_t seconds;
    std::uint16_t date, time;
  };
  // Dates pack year - 1980 from bit 9 up, the month in bits 5 to 8 and the day in bits 0 to 4.
  // Times pack hour, minute and seconds / 2, so 59 seconds gives 29. Outside the format's years
  // the fallback is date 0x21, month 1 day 1 of 1980, with time 0.
  const Case cases[] = {
      {1798759800, ((2026 - 1980) << 9) | (12 << 5) | 31, (23 << 11) | (30 << 5)}, // 2026-12-31 23:30:00
      {315532800 + 59, (0 << 9) | (1 << 5) | 1, 29},                               // 1980-01-01 00:00:59
      {315532799, 0x21, 0},                                                        // 1979-12-31 23:59:59
      {4354819200, 0x21, 0},                                                       // 2108-01-01
  };
  for (const auto& c : cases) {
    std::uint16_t date = 0, time = 0;
    dos_date_time(c.seconds, date, time);
    EXPECT_EQ(date, c.date) << c.seconds;
    EXPECT_EQ(time, c.time) << c.seconds;
  }
}

} // namespace
} // namespace kv::archive::test
