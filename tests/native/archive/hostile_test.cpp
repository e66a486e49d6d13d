// Archives made to hurt the user, and destinations that already hold links: one table, each
// row an archive, what is in the destination before, and what the import must leave.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <random>

#include "archive/import.h"
#include "base/byte_order.h"
#include "support/archive_fixtures.h"

namespace kv::archive::test {
namespace {

// Runs the archive importer against zip archives and destinations built to cause harm. The
// archives try to exhaust space, overlap data, smuggle names or links, or contradict themselves,
// and some destinations already hold links. Each case builds a fresh Place: a temporary folder
// with a destination, an archive path and a guard file outside the destination. It writes the
// archive, calls import_archive, then checks the result text, the files below the destination, the
// skip messages and that the guard file is untouched. kRuns, the project text most rows share,
// names two run folders under simulations\Demo, so an entry run1/x lands at
// simulations/Demo/run1/x.
const std::string kRuns = project_json({"simulations\\Demo\\run1", "simulations\\Demo\\Mesure-\xC3\xA9"});
// Text of the guard file; every table row reads it back at the end, so a write through a link or
// an escaping path shows up as a changed value.
constexpr const char* kSecret = "kept outside";
// Room so large that no archive here reaches it; a Row keeps it unless the row tests the
// free-space check.
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// Members initialise in declaration order, so dir exists before dest, zip and outside are derived
// from it, and the constructor writes the guard file before any archive is made.
struct Place {
  TempDir dir;
  std::string dest = dir.str("dest");
  std::string zip = dir.str("in.zip");
  std::string outside = dir.str("outside/keep.txt"); // a file the import must never change
  Place() { write_file(outside, kSecret); }
};

// Text that compresses well but not to nothing.
// The block size of the file system that the tests' folders are made on.
std::uint64_t block_size() {
  // statvfs reports f_frsize, the unit in which the file system counts blocks; if the call fails,
  // 4096 is used so the room sum below can still be computed.
  struct statvfs vfs {};
  return ::statvfs(fs::temp_directory_path().c_str(), &vfs) == 0 ? vfs.f_frsize : 4096;
}
std::uint64_t in_blocks(std::uint64_t size) {
  const std::uint64_t block = block_size();
  // Rounds up to whole blocks and gives even an empty file one block: with 4096-byte blocks, 5000
  // bytes give (5000 + 4095) / 4096 = 2 blocks, so 8192, and 0 bytes give max(1, 0) = 1 block, so
  // 4096.
  return std::max<std::uint64_t>(1, (size + block - 1) / block) * block;
}

std::string report_text(int lines) {
  // A fixed seed makes the text identical on every run, so the room computed from its size matches
  // exactly what the import will write.
  std::mt19937 rng(11);
  std::string text;
  for (int i = 0; i < lines; ++i)
    text += "line " + std::to_string(i) + " amplitude " + std::to_string(rng() % 100000) + "\n";
  return text;
}

// Makes the archive at p.zip with a tool, from files laid out below a source folder.
void tool_archive(Place& p, const std::vector<std::pair<std::string, std::string>>& files,
                  const std::string& command) {
  const std::string src = p.dir.str("src");
  for (const auto& [name, content] : files)
    write_file(src + "/" + name, content);
  std::string out;
  // The project file is named first and ls adds every other top-level item, so the archive begins
  // with Demo.kvproj; paths are single-quoted for the shell, and on a non-zero exit the tool's
  // output is printed.
  ASSERT_EQ(run("cd '" + src + "' && " + command + " '" + p.zip + "' Demo.kvproj $(ls | grep -v Demo.kvproj)",
                &out),
            0)
      << out;
}

// Rows are filled in aggregate order, so a row that gives files must also give room and error
// before it, while skipped may be left out when nothing is skipped.
struct Row {
  std::string label;
  std::function<void(Place&)> make;                       // writes p.zip and prepares the destination
  std::uint64_t room = kNoLimit;                          // the free-space seam
  std::string error;                                      // empty: the import succeeds
  std::vector<std::pair<std::string, std::string>> files; // every file below dest afterwards
  std::vector<std::string> skipped = {};
};

// Used by rows that build the archive entry by entry from RawEntry values instead of running an
// outside tool.
void entries(Place& p, const std::vector<RawEntry>& list) {
  write_file(p.zip, build_zip(list));
}

TEST(HostileArchives, ImportWritesOnlyWhatIsSafeAndSaysWhatItLeftOut) {
  const std::string big(100 * 1024, 'o');
  // Twenty MiB of zeros packs to a very short stream, so the bomb rows carry little compressed
  // data yet expand far beyond their 1 MiB room.
  const std::string zeros(20 << 20, '\0');
  const std::string report = report_text(20000);
  const std::string cp437_name = "run1/Caf\x82.txt"; // "Café" in code page 437
  const std::string resume = "R\xC3\xA9sum\xC3\xA9.txt";

  const std::vector<Row> rows = {
      {"overlapped entries: fifty records share one entry's data",
       [&](Place& p) {
         std::vector<RawEntry> list = {RawEntry::stored("Demo.kvproj", kRuns),
                                       RawEntry::stored("run1/f0.dat", big)};
         for (int i = 1; i < 50; ++i) {
           RawEntry copy = RawEntry::stored("run1/f" + std::to_string(i) + ".dat", big);
           // Index 1 is run1/f0.dat, so each of the 49 copies points at that entry's data; with
           // the project there are 51 entries, fifty on one block of data, and the row expects the
           // zip read to fail with nothing written.
           copy.same_data_as = 1;
           list.push_back(copy);
         }
         entries(p, list);
       },
       kNoLimit,
       "Failed to read archive as zip \"{zip}\"",
       {}},
      {"bzip2 bomb larger than the room left",
       [&](Place& p) {
         // The declared size is the true 20 MiB, so this row reaches the free-space check rather
         // than a size mismatch; its expected tree is empty, so not even the project file may be
         // written first.
         entries(p, {RawEntry::stored("Demo.kvproj", kRuns),
                     RawEntry::packed("run1/bomb.dat", 12, bzip2_pack(zeros), zeros)});
       },
       1 << 20,
       "Not enough free space in \"{dest}\"",
       {}},
      {"deflate bomb larger than the room left",
       [&](Place& p) {
         entries(p, {RawEntry::stored("Demo.kvproj", kRuns),
                     RawEntry::packed("run1/bomb.dat", 8, deflate_pack(zeros), zeros)});
       },
       1 << 20,
       "Not enough free space in \"{dest}\"",
       {}},
      {"the same archive fits in more room",
       [&](Place& p) {
         // With 4096-byte blocks and a project text under 4096 bytes, the room is 4096 for the
         // project, the report size rounded up to whole blocks, and 12288 for the three folders,
         // so a single byte less would not fit.
         entries(p, {RawEntry::stored("Demo.kvproj", kRuns),
                     RawEntry::packed("run1/bomb.dat", 8, deflate_pack(report), report)});
       },
       // Exactly what it takes: each file in whole blocks, and a block for each of the folders
       // simulations, Demo and run1.
       in_blocks(kRuns.size()) + in_blocks(report.size()) + 3 * block_size(),
       "",
       {{"Demo.kvproj", kRuns}, {"simulations/Demo/run1/bomb.dat", report}}},
      {"a hard link at a target is replaced, not written through",
       [&](Place& p) {
         fs::create_directories(p.dest + "/simulations/Demo/run1");
         // The planted a.dat is the same file as the guard file, so writing into it would change
         // kSecret, which the loop's final read catches; the import must put a new file at that
         // name instead.
         fs::create_hard_link(p.outside, p.dest + "/simulations/Demo/run1/a.dat");
         entries(p, {RawEntry::stored("Demo.kvproj", kRuns), RawEntry::stored("run1/a.dat", "new data")});
       },
       kNoLimit,
       "",
       {{"Demo.kvproj", kRuns}, {"simulations/Demo/run1/a.dat", "new data"}}},
      {"symbolic links at a run file and at the project file are replaced",
       [&](Place& p) {
         fs::create_directories(p.dest + "/simulations/Demo/run1");
         fs::create_symlink(p.outside, p.dest + "/simulations/Demo/run1/a.dat");
         // Both links point at the guard file; the row expects the new contents at both names
         // while the guard keeps kSecret, so each target is replaced rather than opened through
         // its link.
         fs::create_symlink(p.outside, p.dest + "/Demo.kvproj");
         entries(p, {RawEntry::stored("Demo.kvproj", kRuns), RawEntry::stored("run1/a.dat", "new data")});
       },
       kNoLimit,
       "",
       {{"Demo.kvproj", kRuns}, {"simulations/Demo/run1/a.dat", "new data"}}},
      {"a symbolic link to a folder on the way fails the import",
       [&](Place& p) {
         fs::create_directories(p.dest + "/elsewhere");
         // simulations resolves into dest/elsewhere, so following it while creating
         // simulations/Demo/run1 would put the run somewhere other than the path the project
         // names; the row expects that step to fail and no files.
         fs::create_directory_symlink(p.dest + "/elsewhere", p.dest + "/simulations");
         entries(p, {RawEntry::stored("Demo.kvproj", kRuns), RawEntry::stored("run1/a.dat", "a")});
       },
       kNoLimit,
       "Failed to create directory \"{dest}/simulations/Demo/run1\"",
       {}},
      {"names only Windows reserves are ordinary here",
       [&](Place& p) {
         std::vector<RawEntry> list = {RawEntry::stored("Demo.kvproj", kRuns)};
         // Names like aux, con, nul, COM1, one with a colon and one with a tab are legal on this
         // file system, so each is written under its own name with its name as content.
         for (const char* name : {"aux.dat", "con.txt", "nul", "COM1.log", "12:30 scan.txt", "tab\there"})
           list.push_back(RawEntry::stored(std::string("run1/") + name, name));
         entries(p, list);
       },
       kNoLimit,
       "",
       {{"Demo.kvproj", kRuns},
        {"simulations/Demo/run1/12:30 scan.txt", "12:30 scan.txt"},
        {"simulations/Demo/run1/COM1.log", "COM1.log"},
        {"simulations/Demo/run1/aux.dat", "aux.dat"},
        {"simulations/Demo/run1/con.txt", "con.txt"},
        {"simulations/Demo/run1/nul", "nul"},
        {"simulations/Demo/run1/tab\there", "tab\there"}}},
      {"unsafe names are left out and named",
       [&](Place& p) {
         RawEntry link = RawEntry::stored("run1/link", "../../outside/keep.txt");
         link.made_by = 0x031E;
         // made_by and external are set so the entry reads as a symbolic link whose target climbs
         // to the guard file; the row expects it skipped and not created.
         link.external = 0120777u << 16;
         // The length 12 keeps the NUL and the text after it in the name, since the plain char*
         // constructor would stop at the NUL; the three unsafe entries yield one skip message
         // each, in entry order, while ok.dat still imports.
         entries(p, {RawEntry::stored("Demo.kvproj", kRuns), RawEntry::stored("run1/../../slip.dat", "x"),
                     RawEntry::stored(std::string("run1/a\0b.dat", 12), "x"), link,
                     RawEntry::stored("run1/ok.dat", "ok")});
       },
       kNoLimit,
       "",
       {{"Demo.kvproj", kRuns}, {"simulations/Demo/run1/ok.dat", "ok"}},
       {"Import skipped the archive entry \"run1/../../slip.dat\": its path is absolute or leads out of its "
        "folder",
        "Import skipped the archive entry \"run1/a\\0b.dat\": its name holds a NUL character",
        "Import skipped the archive entry \"run1/link\": it is a symbolic link"}},
      {"PPMd entries are decoded",
       [&](Place& p) {
         // -tzip keeps the zip format, -bd turns off the progress indicator and -mm=PPMd selects
         // PPMd compression for the entries.
         tool_archive(p, {{"Demo.kvproj", kRuns}, {"run1/report.txt", report}},
                      seven_zip() + " a -bd -tzip -mm=PPMd");
       },
       kNoLimit,
       "",
       {{"Demo.kvproj", kRuns}, {"simulations/Demo/run1/report.txt", report}}},
      {"an Info-ZIP archive's UTF-8 names without the flag",
       [&](Place& p) {
         // The accented folder matches the project's second run folder, so it lands beside run1
         // under simulations/Demo even though the name arrives as raw bytes.
         tool_archive(p, {{"Demo.kvproj", kRuns}, {"Mesure-\xC3\xA9/" + resume, "accent"}}, "zip -q -r");
       },
       kNoLimit,
       "",
       {{"Demo.kvproj", kRuns}, {"simulations/Demo/Mesure-\xC3\xA9/" + resume, "accent"}}},
      {"a Unicode Path field whose CRC matches gives the name; other names are code page 437",
       [&](Place& p) {
         RawEntry named = RawEntry::stored("run1/R?sum?.txt", "field");
         // The field carries the CRC of the stored name, so it is current and its UTF-8 name
         // replaces the placeholder; stale's field holds the CRC of another string, so it is
         // ignored and the stored name stays.
         named.extra = unicode_path_field(crc_of(named.name), "run1/" + resume);
         RawEntry stale = RawEntry::stored("run1/stale.txt", "stale");
         stale.extra = unicode_path_field(crc_of("another name"), "run1/ignored.txt");
         // The last entry has neither the UTF-8 flag nor a Unicode Path field, so its name is read
         // as code page 437 and written in UTF-8.
         entries(p,
                 {RawEntry::stored("Demo.kvproj", kRuns), named, stale, RawEntry::stored(cp437_name, "dos")});
       },
       kNoLimit,
       "",
       {{"Demo.kvproj", kRuns},
        {"simulations/Demo/run1/Caf\xC3\xA9.txt", "dos"},
        {"simulations/Demo/run1/" + resume, "field"},
        {"simulations/Demo/run1/stale.txt", "stale"}}},
  };

  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // A fresh Place per row keeps the links and files of one row from reaching the next.
    Place p;
    row.make(p);
    // An ASSERT inside tool_archive only returns from that helper, so a failed tool run is caught
    // here and ends the test before a missing archive is imported.
    if (testing::Test::HasFatalFailure()) return;
    ImportOptions options;
    options.room_limit = row.room;
    std::vector<std::string> skipped;
    const auto r = archive::import_archive(p.zip, p.dest, skipped, options);
    std::string error = row.error;
    // Only the first occurrence of each mark is replaced, which suffices because every expected
    // text uses each mark at most once.
    for (const auto& [mark, value] :
         {std::pair{std::string("{zip}"), p.zip}, {std::string("{dest}"), p.dest}})
      if (auto at = error.find(mark); at != std::string::npos) error.replace(at, mark.size(), value);
    if (error.empty())
      EXPECT_TRUE(r.ok()) << r.error();
    else
      EXPECT_TRUE(failed_with(r, error));
    EXPECT_EQ(tree_of(p.dest), row.files);
    EXPECT_EQ(skipped, row.skipped);
    // Whatever the row, the guard file must keep its text and stay the only file in its folder, so
    // neither a write through a link nor an escaping entry goes unnoticed.
    EXPECT_EQ(read_file(p.outside), kSecret);
    EXPECT_EQ(tree_of(p.dir.str("outside")).size(), 1u);
  }
}

// `real`'s archive with, in its comment, the directory of `hidden` (the same local headers,
// other values) and an end record of its own that points at it.
std::string with_hidden_directory(const std::vector<RawEntry>& real, const std::vector<RawEntry>& hidden) {
  // Reads the 4-byte little-endian field at byte offset at; in an end record, offset 12 holds the
  // central directory's size and offset 16 its start, as the zip format lays them out.
  const auto field = [](const std::string& bytes, std::size_t at) {
    return static_cast<std::size_t>(read_le(reinterpret_cast<const unsigned char*>(bytes.data() + at), 4));
  };
  const std::string other = build_zip(hidden);
  // The last 22 bytes are taken as the end record, which holds only while the hidden archive has
  // no comment.
  const std::size_t end = other.size() - 22;
  // The comment receives the hidden archive's central directory bytes.
  std::string comment = other.substr(field(other, end + 16), field(other, end + 12));
  std::string record = other.substr(end);
  std::string at; // where the comment starts
  append_le32(at, static_cast<std::uint32_t>(build_zip(real).size()));
  // The copied record's directory offset becomes the size of the real archive without a comment,
  // which is exactly where the appended comment, and so the hidden directory, begins.
  record.replace(16, 4, at);
  // The comment holds the hidden directory followed by its patched record, so the file ends with
  // two end records that describe the same local headers differently.
  return build_zip(real, comment + record);
}

// Archives that say two things at once: the zip reader, our own reading of the directory
// and each local header must tell one story, or nothing is written at all.
TEST(HostileArchives, ArchivesThatContradictThemselvesAreRefusedBeforeAnythingIsWritten) {
  const std::string zeros(4 << 20, '\0');
  const std::string thousand(1000, 'k');
  const std::string ten = thousand.substr(0, 10);
  const RawEntry project = RawEntry::stored("Demo.kvproj", kRuns);
  // The entry is taken by value, so each case changes only its own copy and project, small and
  // bomb stay as built for the other cases.
  const auto changed = [](RawEntry e, const std::function<void(RawEntry&)>& change) {
    change(e);
    return e;
  };
  const RawEntry small = RawEntry::stored("run1/a.dat", ten);
  struct Case {
    std::string label;
    std::string archive;
    std::string cause; // a part of the cause; empty: the import succeeds
  };
  const RawEntry bomb = RawEntry::packed("run1/bomb.dat", 8, deflate_pack(zeros), zeros);
  const std::vector<Case> cases = {
      {"a second end record in the comment, its directory declaring small sizes",
       with_hidden_directory({project, bomb}, {project, changed(bomb,
                                                                [](RawEntry& e) {
                                                                  // The hidden directory declares the bomb as ten zero
                                                                  // bytes with a matching CRC, so a reader trusting
                                                                  // that second record would see a harmless entry; the
                                                                  // import must refuse the archive for having two end
                                                                  // records.
                                                                  e.size = 10;
                                                                  e.crc = crc_of(std::string(10, '\0'));
                                                                })}),
       "more than one end of central directory record"},
      {"the local header says 1,000 bytes, the directory 10, each CRC-32 right for its view",
       build_zip({project, changed(small,
                                   [&](RawEntry& e) {
                                     // Local sizes and CRC agree on 1000 bytes while the directory
                                     // agrees on 10, so each header passes on its own and only
                                     // comparing the two reveals the contradiction.
                                     e.local.size = e.local.compressed = 1000;
                                     e.local.crc = crc_of(thousand);
                                   })}),
       "entry 1's local header gives other sizes than the central directory"},
      {"another name in the local header",
       build_zip({project, changed(small, [](RawEntry& e) { e.local.name = "run1/b.dat"; })}),
       "entry 1's local header gives another name than the central directory"},
      {"another method in the local header",
       build_zip({project, changed(small, [](RawEntry& e) { e.local.method = 8; })}),
       "entry 1's local header gives another compression method than the central directory"},
      {"another CRC-32 in the local header",
       build_zip({project, changed(small, [](RawEntry& e) { e.local.crc = e.crc ^ 1; })}),
       "entry 1's local header gives another CRC-32 than the central directory"},
      {"encrypted by the local header only",
       build_zip({project, changed(small, [](RawEntry& e) { e.local.flags = 0x0001; })}),
       "entry 1's local header gives other flags than the central directory"},
      {"a project entry whose local header says more",
       build_zip({changed(project, [](RawEntry& e) { e.local.size = 1 << 20; }), small}),
       "entry 0's local header gives other sizes than the central directory"},
      {"a data descriptor whose local header holds a size that is not zero",
       build_zip({project, changed(small,
                                   [](RawEntry& e) {
                                     e.descriptor = true;
                                     // With a data descriptor the local sizes should be zero, so
                                     // 999 there contradicts the directory; the last case shows
                                     // that zeros with descriptors import normally.
                                     e.local.size = 999;
                                   })}),
       "entry 1's local header gives other sizes than the central directory"},
      {"a data descriptor with zeros in the local header imports",
       build_zip({changed(project, [](RawEntry& e) { e.descriptor = true; }),
                  changed(small, [](RawEntry& e) { e.descriptor = true; })}),
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Place p;
    write_file(p.zip, c.archive);
    const auto r = import_archive(p.zip, p.dest);
    if (c.cause.empty()) {
      EXPECT_TRUE(r.ok()) << r.error();
      EXPECT_EQ(tree_of(p.dest), (std::vector<std::pair<std::string, std::string>>{
                                     {"Demo.kvproj", kRuns}, {"simulations/Demo/run1/a.dat", ten}}));
      continue;
    }
    ASSERT_FALSE(r.ok());
    // Every refusal is reported under the zip-reading context, and the case's text must appear
    // somewhere in the cause behind it.
    const std::string context = "Failed to read archive as zip \"" + p.zip + "\"";
    EXPECT_TRUE(failed_with(r, context));
    EXPECT_NE(cause_of(r, context).find(c.cause), std::string::npos) << r.error();
    // Nothing may be written, not even the project file, since these checks must finish before
    // extraction starts.
    EXPECT_TRUE(tree_of(p.dest).empty());
  }
}

// A named pipe with no writer would hold an open() for reading forever. The thread and its
// deadline only keep a fault from hanging the suite; they measure nothing.
TEST(HostileArchives, AnArchivePathThatIsNoRegularFileIsRefusedWithoutWaiting) {
  Place p;
  const std::string fifo = p.dir.str("pipe.bzip2");
  // mkfifo creates a named pipe with no writer, so a plain open() for reading on it would block.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Three paths that are no regular file: the pipe, an endless character device and the folder
  // holding the guard file.
  for (const std::string& path : {fifo, std::string("/dev/zero"), p.dir.str("outside")}) {
    SCOPED_TRACE(path);
    // The import runs on its own thread so the test can stop waiting; path and p are captured by
    // reference and stay alive while the future is waited on here.
    auto running = std::async(std::launch::async, [&] { return import_archive(path, p.dest); });
    if (running.wait_for(std::chrono::minutes(1)) != std::future_status::ready) {
      // Let a reader stuck on the pipe go, so that the suite can end.
      const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
      FAIL() << "the import waits on " << path;
    }
    const auto r = running.get();
    ASSERT_FALSE(r.ok());
    // The refusal must name the path and give its reason, and it must arrive within the deadline.
    EXPECT_EQ(r.error(), "Failed to open archive file \"" + path + "\": not a regular file");
  }
}

} // namespace
} // namespace kv::archive::test
