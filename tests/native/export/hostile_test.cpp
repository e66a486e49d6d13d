// Archives made to hurt the user, and destinations that already hold links: one table, each
// row an archive, what is in the destination before, and what the import must leave.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <limits>
#include <random>

#include "archive/import.h"
#include "export/fixtures.h"

namespace kv::archive::test {
namespace {

// The project file names two runs with backslash separators. Archive entries under "run1/" or
// under the second run's folder land below simulations/Demo, as every expected tree shows. The
// second folder name is not plain ASCII, which the Info-ZIP row relies on.
const std::string kRuns = project_json({"simulations\\Demo\\run1", "simulations\\Demo\\Mesure-\xC3\xA9"});
constexpr const char* kSecret = "kept outside";
// The largest 64-bit value, used as room_limit so free space never stops an import; only the bomb
// rows and the row that just fits set a real limit.
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// Each row gets a fresh Place, so nothing carries over between rows. The outside file sits beside
// dest, not below it, so any write that escapes dest shows in the last two checks of the loop.
struct Place {
  TempDir dir;
  std::string dest = dir.str("dest");
  std::string zip = dir.str("in.zip");
  std::string outside = dir.str("outside/keep.txt"); // a file the import must never change
  Place() { write_file(outside, kSecret); }
};

// Text that compresses well but not to nothing.
std::string report_text(int lines) {
  // The fixed seed makes the archive the same on every run, and the random amplitudes stop deflate
  // from shrinking the text to almost nothing.
  std::mt19937 rng(11);
  std::string text;
  for (int i = 0; i < lines; ++i)
    text += "line " + std::to_string(i) + " amplitude " + std::to_string(rng() % 100000) + "\n";
  return text;
}

// Makes the archive at p.zip with a tool, from files laid out below a source folder.
void tool_archive(Place& p, const std::vector<std::pair<std::string, std::string>>& files,
                  const std::string& command) {
  // The command runs inside src, so stored names are relative. Demo.kvproj is named first and
  // filtered out of the ls output, which puts it first in the archive and only once.
  const std::string src = p.dir.str("src");
  for (const auto& [name, content] : files)
    write_file(src + "/" + name, content);
  std::string out;
  // A failed ASSERT here only returns from this helper, which is why the table loop checks
  // HasFatalFailure after each make.
  ASSERT_EQ(run("cd '" + src + "' && " + command + " '" + p.zip + "' Demo.kvproj $(ls | grep -v Demo.kvproj)",
                &out),
            0)
      << out;
}

struct Row {
  std::string label;
  std::function<void(Place&)> make;                       // writes p.zip and prepares the destination
  std::uint64_t room = kNoLimit;                          // the free-space seam
  std::string error;                                      // empty: the import succeeds
  std::vector<std::pair<std::string, std::string>> files; // every file below dest afterwards
  // Skip messages the import must report, in archive order; left empty for rows that skip nothing.
  std::vector<std::string> skipped = {};
};

// Writes a hand-built archive to p.zip, for rows that need records no archiving tool would make.
void entries(Place& p, const std::vector<RawEntry>& list) {
  write_file(p.zip, build_zip(list));
}

TEST(HostileArchives, ImportWritesOnlyWhatIsSafeAndSaysWhatItLeftOut) {
  // big is 100 KiB, so fifty records sharing it would unpack about 5 MB from one stored copy;
  // zeros is 20 MiB, set against the 1 MiB room of the bomb rows.
  const std::string big(100 * 1024, 'o');
  const std::string zeros(20 << 20, '\0');
  const std::string report = report_text(20000);
  const std::string cp437_name = "run1/Caf\x82.txt"; // "Café" in code page 437
  const std::string resume = "R\xC3\xA9sum\xC3\xA9.txt";

  const std::vector<Row> rows = {
      {"overlapped entries: fifty records share one entry's data",
       [&](Place& p) {
         // Entries 1 to 49 point same_data_as at list index 1, the stored run1/f0.dat. The
         // expected read error and empty tree mean the whole archive is refused, not just the
         // copies.
         std::vector<RawEntry> list = {RawEntry::stored("Demo.kvproj", kRuns),
                                       RawEntry::stored("run1/f0.dat", big)};
         for (int i = 1; i < 50; ++i) {
           RawEntry copy = RawEntry::stored("run1/f" + std::to_string(i) + ".dat", big);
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
         // 20 MiB of zeros would unpack into a room of 1 << 20 = 1048576 bytes, so the import must
         // fail without leaving any file below dest, Demo.kvproj included.
         entries(p, {RawEntry::stored("Demo.kvproj", kRuns),
                     RawEntry::packed("run1/bomb.dat", 12, bzip2_pack(zeros), zeros)});
       },
       1 << 20,
       "Failed to read archive as zip \"{zip}\"",
       {}},
      {"deflate bomb larger than the room left",
       [&](Place& p) {
         entries(p, {RawEntry::stored("Demo.kvproj", kRuns),
                     RawEntry::packed("run1/bomb.dat", 8, deflate_pack(zeros), zeros)});
       },
       1 << 20,
       "Failed to read archive as zip \"{zip}\"",
       {}},
      {"the same archive fits in more room",
       [&](Place& p) {
         // The room equals the two unpacked sizes summed, so this row passes only if a limit equal
         // to the total is enough.
         entries(p, {RawEntry::stored("Demo.kvproj", kRuns),
                     RawEntry::packed("run1/bomb.dat", 8, deflate_pack(report), report)});
       },
       kRuns.size() + report.size(),
       "",
       {{"Demo.kvproj", kRuns}, {"simulations/Demo/run1/bomb.dat", report}}},
      {"a hard link at a target is replaced, not written through",
       [&](Place& p) {
         // a.dat becomes a second name of the outside file; the row passes only if a.dat ends up
         // holding new data while the outside file still reads kSecret.
         fs::create_directories(p.dest + "/simulations/Demo/run1");
         fs::create_hard_link(p.outside, p.dest + "/simulations/Demo/run1/a.dat");
         entries(p, {RawEntry::stored("Demo.kvproj", kRuns), RawEntry::stored("run1/a.dat", "new data")});
       },
       kNoLimit,
       "",
       {{"Demo.kvproj", kRuns}, {"simulations/Demo/run1/a.dat", "new data"}}},
      {"symbolic links at a run file and at the project file are replaced",
       [&](Place& p) {
         fs::create_directories(p.dest + "/simulations/Demo/run1");
         // Both links point at the outside file; replacing them, rather than writing through them,
         // leaves kSecret in place and two regular files below dest.
         fs::create_symlink(p.outside, p.dest + "/simulations/Demo/run1/a.dat");
         fs::create_symlink(p.outside, p.dest + "/Demo.kvproj");
         entries(p, {RawEntry::stored("Demo.kvproj", kRuns), RawEntry::stored("run1/a.dat", "new data")});
       },
       kNoLimit,
       "",
       {{"Demo.kvproj", kRuns}, {"simulations/Demo/run1/a.dat", "new data"}}},
      {"a symbolic link to a folder on the way fails the import",
       [&](Place& p) {
         fs::create_directories(p.dest + "/elsewhere");
         // simulations is itself a link to a folder inside dest; the import must refuse to create
         // run folders through it and must leave no file below dest.
         fs::create_directory_symlink(p.dest + "/elsewhere", p.dest + "/simulations");
         entries(p, {RawEntry::stored("Demo.kvproj", kRuns), RawEntry::stored("run1/a.dat", "a")});
       },
       kNoLimit,
       "Failed to create directory \"{dest}/simulations\\\\Demo\\\\run1\"",
       {}},
      {"names only Windows reserves are ordinary here",
       [&](Place& p) {
         std::vector<RawEntry> list = {RawEntry::stored("Demo.kvproj", kRuns)};
         // Each file holds its own name, so the expected tree shows every entry reached its own
         // file. The rows list paths in byte order, so digits and capitals come before lower case.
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
         // These two fields mark the entry as a symbolic link whose target text climbs up to
         // outside/keep.txt; the import must skip it rather than create it.
         link.external = 0120777u << 16;
         // The length 12 keeps the NUL inside the name; built from the bare literal, the name
         // would stop at "run1/a". run1/ok.dat is still written, so skipping unsafe entries does
         // not fail the import.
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
         // seven_zip() names the tool, and the options ask for the PPMd method; the row passes
         // only if the decoded file equals report byte for byte.
         tool_archive(p, {{"Demo.kvproj", kRuns}, {"run1/report.txt", report}},
                      seven_zip() + " a -bd -tzip -mm=PPMd");
       },
       kNoLimit,
       "",
       {{"Demo.kvproj", kRuns}, {"simulations/Demo/run1/report.txt", report}}},
      {"an Info-ZIP archive's UTF-8 names without the flag",
       [&](Place& p) {
         // The expected tree holds the same name bytes that went in, so they must not be read as
         // code page 437.
         tool_archive(p, {{"Demo.kvproj", kRuns}, {"Mesure-\xC3\xA9/" + resume, "accent"}}, "zip -q -r");
       },
       kNoLimit,
       "",
       {{"Demo.kvproj", kRuns}, {"simulations/Demo/Mesure-\xC3\xA9/" + resume, "accent"}}},
      {"a Unicode Path field whose CRC matches gives the name; other names are code page 437",
       [&](Place& p) {
         // The stored name has question marks in place of the accented letters. The Unicode Path
         // field carries the CRC of that stored name, so the field's name is the one used.
         RawEntry named = RawEntry::stored("run1/R?sum?.txt", "field");
         named.extra = unicode_path_field(crc_of(named.name), "run1/" + resume);
         RawEntry stale = RawEntry::stored("run1/stale.txt", "stale");
         // Here the field's CRC belongs to another name, so the field is ignored and stale.txt
         // keeps its stored name.
         stale.extra = unicode_path_field(crc_of("another name"), "run1/ignored.txt");
         // cp437_name has no field, so it is read as code page 437 and turns into the UTF-8 name
         // in the expected tree.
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
    Place p;
    row.make(p);
    // A fatal failure inside make, from tool_archive, only leaves the lambda; returning here keeps
    // the next steps from running without an archive.
    if (testing::Test::HasFatalFailure()) return;
    ImportOptions options;
    options.room_limit = row.room;
    const auto r = import_archive(p.zip, p.dest, options);
    std::string error = row.error;
    // Each mark is replaced only at its first place; no row's error holds a mark twice.
    for (const auto& [mark, value] :
         {std::pair{std::string("{zip}"), p.zip}, {std::string("{dest}"), p.dest}})
      if (auto at = error.find(mark); at != std::string::npos) error.replace(at, mark.size(), value);
    // ok must be true exactly when no error is expected, and context must match too, so a success
    // has to leave context empty.
    EXPECT_EQ(r.ok, error.empty()) << r.context << ": " << r.cause;
    EXPECT_EQ(r.context, error) << r.cause;
    EXPECT_EQ(tree_of(p.dest), row.files);
    EXPECT_EQ(r.skipped, row.skipped);
    // Whatever the row, the outside file keeps its text and stays the only file in its folder.
    EXPECT_EQ(read_file(p.outside), kSecret);
    EXPECT_EQ(tree_of(p.dir.str("outside")).size(), 1u);
  }
}

} // namespace
} // namespace kv::archive::test
