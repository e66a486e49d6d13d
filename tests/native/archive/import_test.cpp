/*
 * Checks the importer's ordinary behaviour: an exported project comes back intact, and archives
 * written by Python's zipfile and by 7-Zip decode under each method they use. The project entry
 * and run files follow naming rules, each failure yields its own message text, and a failure
 * leaves no partial import behind. Most tests build archives entry by entry through
 * Sandbox::import_entries, which writes in.zip into a fresh temporary folder and imports it into
 * dest, then read back the tree below dest. kProject names run1 and run2 under simulations\Demo,
 * so an entry run1/x is expected at simulations/Demo/run1/x. The last two tests plant escaping
 * names and links and use strays and the outside folder to prove nothing leaves dest.
 */
#include <gtest/gtest.h>

#include <random>

#include "archive/export.h"
#include "archive/import.h"
#include "support/archive_fixtures.h"

namespace kv::archive::test {
namespace {

// Mixed content: text, floats and random bytes, with a repeat far enough back that only a
// 64 KiB window reaches it.
std::string sample_data() {
  // A fixed seed gives the same bytes on every run, so a decoded file can be compared with a fresh
  // call.
  std::mt19937 rng(7);
  std::string random(40000, '\0');
  for (auto& c : random)
    c = static_cast<char>(rng());
  std::string text;
  for (int i = 0; i < 500; ++i)
    text += "line " + std::to_string(i) + " of the report\n";
  // Each text line is 20 bytes plus the digits of i, so the text is 500 × 20 + 10 + 180 + 1200 =
  // 11,390 bytes; the second copy of random then starts 11,390 + 40,000 = 51,390 bytes after the
  // first, beyond 32 KiB and within 64 KiB.
  return text + random + text + random;
}

struct Sandbox {
  TempDir dir;
  std::string dest = dir.str("dest");
  std::string zip = dir.str("in.zip");

  // Each call rewrites in.zip and imports into the same dest, so a test that needs a clean
  // destination uses a fresh Sandbox.
  Result<std::string> import_entries(const std::vector<RawEntry>& entries) {
    write_file(zip, build_zip(entries));
    return import_archive(zip, dest);
  }
  // Everything in the sandbox outside the destination and the archive.
  std::vector<std::string> strays() const {
    std::vector<std::string> out;
    for (const auto& item : fs::recursive_directory_iterator(dir.path())) {
      const auto rel = fs::relative(item.path(), dir.path()).string();
      // Checking dest/ with its slash still counts a sibling whose name merely begins with dest as
      // a stray, while anything starting with outside is left out for the tests that plant that
      // folder.
      if (rel != "in.zip" && rel != "dest" && !rel.starts_with("dest/") && !rel.starts_with("outside"))
        out.push_back(rel);
    }
    return out;
  }
};

const std::string kProject = project_json({"simulations\\Demo\\run1", "simulations\\Demo\\run2"});

TEST(Import, ExportedProjectComesBackWhereItsEntriesExpectIt) {
  TempDir dir;
  const std::string root = dir.str("proj");
  write_file(root + "/Demo.kvproj", kProject);
  write_file(root + "/simulations/Demo/run1/utPelmin.txt", "report");
  write_file(root + "/simulations/Demo/run1/data/utPelmin-A.dat", sample_data());
  write_file(root + "/simulations/Demo/run1/empty.txt", "");
  write_file(root + "/simulations/Demo/run2/R\xC3\xA9sum\xC3\xA9.txt", "accent");
  // Several blocks of the engine's kind of data: float32 zeros but for a few echoes.
  std::vector<float> scans(1'500'000, 0.0f);
  for (std::size_t i = 0; i < scans.size(); i += 1999)
    for (std::size_t k = 0; k < 40 && i + k < scans.size(); ++k)
      scans[i + k] = static_cast<float>((i / 1999) % 17) * 0.01f / static_cast<float>(k + 1);
  write_file(root + "/simulations/Demo/run2/utPelmin-A.dat",
             std::string(reinterpret_cast<const char*>(scans.data()), scans.size() * sizeof(float)));
  // Export's standard output is captured and dropped so it does not mix into the test log.
  testing::internal::CaptureStdout();
  ASSERT_TRUE(export_archive(
                  {root + "/Demo.kvproj", root + "/simulations/Demo/run1", root + "/simulations/Demo/run2"},
                  dir.str("Demo.bzip2"), CompressionMethod::Bzip2)
                  .ok());
  testing::internal::GetCapturedStdout();

  // With and without a trailing separator the reply names the same file.
  for (const std::string& dest : {dir.str("imports"), dir.str("imports2") + "\\"}) {
    const auto r = import_archive(dir.str("Demo.bzip2"), dest);
    ASSERT_TRUE(r.ok()) << r.error();
    const std::string bare = dest.back() == '\\' ? dest.substr(0, dest.size() - 1) : dest;
    // A trailing backslash counts as a separator: files go to the folder without it, and the reply
    // appends Demo.kvproj straight after the backslash instead of adding a slash.
    EXPECT_EQ(r.value(), dest.back() == '\\' ? dest + "Demo.kvproj" : dest + "/Demo.kvproj");
    EXPECT_EQ(read_file(bare + "/Demo.kvproj"), kProject);
    // The whole simulations tree, including the empty file, the nested data folder and the
    // accented name, must match the source.
    EXPECT_EQ(tree_of(bare + "/simulations"), tree_of(root + "/simulations"));
  }
}

TEST(Import, ArchivesOfOtherToolsImportByteIdentical) {
  const std::string data = sample_data();
  // The script maps each method name to its zipfile constant, writes the project and a nested data
  // file under that method, then adds a directory entry run2/ and a small file written from a
  // string.
  const std::string script = "import zipfile,sys\n"
                             "m={'stored':zipfile.ZIP_STORED,'deflate':zipfile.ZIP_DEFLATED,'bzip2':zipfile."
                             "ZIP_BZIP2,'lzma':zipfile.ZIP_LZMA}\n"
                             "with zipfile.ZipFile(sys.argv[1],'w',m[sys.argv[2]]) as z:\n"
                             "  z.write(sys.argv[3],'Demo.kvproj')\n"
                             "  z.write(sys.argv[4],'run1/data/a.dat')\n"
                             "  z.writestr('run2/','')\n"
                             "  z.writestr('run2/b.txt','bee')\n";
  for (const std::string method : {"stored", "deflate", "bzip2", "lzma"}) {
    SCOPED_TRACE(method);
    Sandbox s;
    write_file(s.dir.str("make.py"), script);
    write_file(s.dir.str("p.json"), kProject);
    write_file(s.dir.str("a.dat"), data);
    std::string out;
    ASSERT_EQ(run("python3 " + s.dir.str("make.py") + " " + s.zip + " " + method + " " + s.dir.str("p.json") +
                      " " + s.dir.str("a.dat"),
                  &out),
              0)
        << out;
    const auto r = import_archive(s.zip, s.dest);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(read_file(s.dest + "/simulations/Demo/run1/data/a.dat"), data);
    EXPECT_EQ(read_file(s.dest + "/simulations/Demo/run2/b.txt"), "bee");
  }
}

TEST(Import, ZstandardXzAndDeflate64EntriesAreDecoded) {
  const std::string data = sample_data();
  {
    // The braces end this Sandbox before the second one, so both can be named s and each gets its
    // own folder.
    Sandbox s;
    const auto r = s.import_entries({RawEntry::stored("Demo.kvproj", kProject),
                                     RawEntry::packed("run1/z.dat", 93, zstd_pack(data), data),
                                     RawEntry::packed("run1/x.dat", 95, xz_pack(data), data)});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(read_file(s.dest + "/simulations/Demo/run1/z.dat"), data);
    EXPECT_EQ(read_file(s.dest + "/simulations/Demo/run1/x.dat"), data);
  }
  Sandbox s;
  write_file(s.dir.str("src/Demo.kvproj"), kProject);
  write_file(s.dir.str("src/run1/d.dat"), data);
  std::string out;
  // sample_data repeats at a distance of 51,390 bytes, which only Deflate64's 64 KiB window can
  // reach, so a decoder limited to 32 KiB would produce wrong data here.
  ASSERT_EQ(run("cd " + s.dir.str("src") + " && " + seven_zip() + " a -bd -tzip -mm=Deflate64 " + s.zip +
                    " Demo.kvproj run1",
                &out),
            0)
      << out;
  const auto r = import_archive(s.zip, s.dest);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_file(s.dest + "/simulations/Demo/run1/d.dat"), data);
}

TEST(Import, ProjectEntryAndRunFilesFollowTheNamingRules) {
  struct Case {
    std::string label;
    std::vector<RawEntry> entries;
    std::string reply_name;           // project file written, relative to dest
    std::vector<std::string> written; // run files below dest, besides the project file
  };
  const std::string kelvin = "Demo.\xE2\x84\xAAVPROJ";
  RawEntry kelvin_entry = RawEntry::stored(kelvin, kProject);
  kelvin_entry.flags = 0x0800; // the name is UTF-8
  // As the cases show, the project is the first entry whose extension reads kvproj in any case,
  // written under its name's last component with slashes and backslashes both splitting it. A
  // leading drive is removed, and project.kvproj is used when no usable name remains.
  const std::vector<Case> cases = {
      {"upper-case extension", {RawEntry::stored("Demo.KVPROJ", kProject)}, "Demo.KVPROJ", {}},
      {"Kelvin sign lower-cases to k", {kelvin_entry}, kelvin, {}},
      {"first match wins; later ones are not run files",
       {RawEntry::stored("a.kvproj", kProject), RawEntry::stored("run1/b.kvproj", "{}"),
        RawEntry::stored("run1/c.txt", "c")},
       "a.kvproj",
       {"simulations/Demo/run1/c.txt"}},
      {"project in a folder keeps its last component",
       {RawEntry::stored("x/y\\Demo.kvproj", kProject)},
       "Demo.kvproj",
       {}},
      {"a leading drive is no name", {RawEntry::stored("C:Demo.kvproj", kProject)}, "Demo.kvproj", {}},
      {"a name that starts with a drive falls back",
       {RawEntry::stored("x/C:Demo.kvproj", kProject)},
       "project.kvproj",
       {}},
      {"a share prefix alone falls back",
       {RawEntry::stored("\\\\srv\\Demo.kvproj", kProject)},
       "project.kvproj",
       {}},
      {"backslash names, folders, strangers and bare names are not extracted",
       {RawEntry::stored("Demo.kvproj", kProject), RawEntry::stored("run1\\x.dat", "x"),
        RawEntry::stored("run1/", ""), RawEntry::stored("run1/sub/", ""), RawEntry::stored("run9/x.dat", "x"),
        RawEntry::stored("top.dat", "t"), RawEntry::stored("run2/keep/deep.dat", "d")},
       "Demo.kvproj",
       {"simulations/Demo/run2/keep/deep.dat"}},
  };
  // Run files are only entries with forward slashes below a run folder the project names; folder
  // entries, bare names, unknown folders and later kvproj entries are not written, and deep paths
  // keep their subfolders.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Sandbox s;
    const auto r = s.import_entries(c.entries);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value(), s.dest + "/" + c.reply_name);
    EXPECT_EQ(read_file(r.value()), kProject);
    std::vector<std::string> written;
    for (const auto& [rel, content] : tree_of(s.dest))
      if (rel != c.reply_name) written.push_back(rel);
    EXPECT_EQ(written, c.written);
  }
}

TEST(Import, LaterRunOfTheSameFolderNameWins) {
  Sandbox s;
  // Both project dirs end in run1, so the archive's run1 entries go to the later one, B, and A is
  // never created.
  const auto r = s.import_entries(
      {RawEntry::stored("Demo.kvproj", project_json({"simulations\\A\\run1", "simulations\\B\\run1"})),
       RawEntry::stored("run1/f.txt", "f")});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(fs::exists(s.dest + "/simulations/A"));
  EXPECT_EQ(read_file(s.dest + "/simulations/B/run1/f.txt"), "f");
}

TEST(Import, EachFailureAnswersItsText) {
  struct Case {
    std::string label;
    std::vector<RawEntry> entries;
    std::string error; // "{dest}" stands for the destination folder
    bool project_written = false;
  };
  RawEntry encrypted = RawEntry::stored("run1/secret.dat", "s");
  // Bit 0 of the general-purpose flags marks an entry as encrypted.
  encrypted.flags = 1;
  // AES (AE-2): method 99 in the headers, the real method in an extra field 0x9901 (vendor
  // version 2, "AE", strength 3, stored).
  RawEntry aes = RawEntry::stored("run1/secret.dat", "s");
  aes.flags = 1;
  aes.method = 99;
  aes.crc = 0;
  aes.extra = std::string("\x01\x99\x07\x00\x02\x00"
                          "AE"
                          "\x03\x00\x00",
                          11);
  RawEntry implode = RawEntry::stored("run1/old.dat", "o");
  // A method number the import does not decode, so reaching this entry fails the import.
  implode.method = 6;
  RawEntry bad_crc = RawEntry::stored("run1/a.dat", "abc");
  bad_crc.crc ^= 1;
  RawEntry project_bad_crc = RawEntry::stored("Demo.kvproj", kProject);
  project_bad_crc.crc ^= 1;
  const std::string zeros(1 << 20, '\0');
  RawEntry bomb = RawEntry::packed("run1/bomb.dat", 12, bzip2_pack(zeros), zeros);
  bomb.size = 1000; // declares far less than it inflates to
  RawEntry project_bomb = RawEntry::packed("Demo.kvproj", 12, bzip2_pack(zeros), zeros);
  // project_bomb declares 100 MiB yet expands to 1 MiB; whichever check catches it, the error must
  // be the project-read text.
  project_bomb.size = 100ull << 20;

  // Access failures name the entry's index, so an encrypted entry before the project fails at 0
  // and one after a.dat fails at 2; the two dir cases show that ".." and an empty dir leave no
  // usable last component.
  const std::vector<Case> cases = {
      {"no project", {RawEntry::stored("run1/a.dat", "a")}, "No .kvproj file found in archive"},
      {"empty archive", {}, "No .kvproj file found in archive"},
      {"encrypted before the project",
       {encrypted, RawEntry::stored("Demo.kvproj", kProject)},
       "Failed to access zip entry 0"},
      {"encrypted after the project",
       {RawEntry::stored("Demo.kvproj", kProject), RawEntry::stored("run1/a.dat", "a"), encrypted},
       "Failed to access zip entry 2"},
      {"AES-encrypted", {RawEntry::stored("Demo.kvproj", kProject), aes}, "Failed to access zip entry 1"},
      {"unsupported method",
       {RawEntry::stored("Demo.kvproj", kProject), implode},
       "Failed to access zip entry 1"},
      {"project not UTF-8",
       {RawEntry::stored("Demo.kvproj", "{\"name\":\"\xFF\"}")},
       "Failed to read .kvproj from archive entry Demo.kvproj"},
      {"project CRC", {project_bad_crc}, "Failed to read .kvproj from archive entry Demo.kvproj"},
      {"project too large", {project_bomb}, "Failed to read .kvproj from archive entry Demo.kvproj"},
      {"project not a project",
       {RawEntry::stored("Demo.kvproj", "{\"name\":1,\"data\":{}}")},
       "Failed to parse project JSON from archive"},
      {"dir without last component",
       {RawEntry::stored("Demo.kvproj", project_json({"simulations", ".."}))},
       "Invalid dir in postprocessor entry: .."},
      {"empty dir",
       {RawEntry::stored("Demo.kvproj", project_json({""}))},
       "Invalid dir in postprocessor entry: "},
      {"run file CRC",
       {RawEntry::stored("Demo.kvproj", kProject), bad_crc},
       "Failed to extract run1/a.dat to \"{dest}/simulations/Demo/run1/a.dat\""},
      {"bomb",
       {RawEntry::stored("Demo.kvproj", kProject), bomb},
       "Failed to extract run1/bomb.dat to \"{dest}/simulations/Demo/run1/bomb.dat\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Sandbox s;
    const auto r = s.import_entries(c.entries);
    EXPECT_FALSE(r.ok());
    std::string expected = c.error;
    // Only extraction failures mention {dest}, and each names it at most once, so replacing the
    // first occurrence suffices.
    if (auto at = expected.find("{dest}"); at != std::string::npos) expected.replace(at, 6, s.dest);
    EXPECT_TRUE(failed_with(r, expected));
    // Plain and AES encryption must give the same cause.
    if (c.label.starts_with("encrypted") || c.label == "AES-encrypted") {
      EXPECT_TRUE(cause_of(r, expected).starts_with("the entry is encrypted")) << r.error();
    }
    // No case may leave the project file, not even those that fail after reading it.
    EXPECT_FALSE(fs::exists(s.dest + "/Demo.kvproj"));
    EXPECT_TRUE(fs::is_directory(s.dest)) << "the destination is made first";
  }
}

TEST(Import, FailedRunFileLeavesNothingOfTheImportAndSaysSo) {
  Sandbox s;
  RawEntry bad = RawEntry::stored("run1/b.dat", "bbbb");
  bad.crc ^= 1;
  const auto r = s.import_entries(
      {RawEntry::stored("Demo.kvproj", kProject), RawEntry::stored("run1/a.dat", "aaaa"), bad});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(),
            "Failed to extract run1/b.dat to \"" + s.dest +
                "/simulations/Demo/run1/b.dat\": CRC error; the files it had written were removed");
  EXPECT_TRUE(fs::is_directory(s.dest));
  EXPECT_TRUE(fs::is_empty(s.dest)) << "neither a.dat, nor what was decoded of b.dat, nor their folders stay";
}

TEST(Import, FileSystemFailuresNameThePath) {
  struct Case {
    std::string label;
    std::string in_the_way; // a file or folder already in the destination
    bool folder;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"parent is a file", "simulations/Demo", false,
       "Failed to create directory \"{dest}/simulations/Demo/run1\""},
      {"output is a folder", "simulations/Demo/run1/a.dat", true,
       "Failed to create output file \"{dest}/simulations/Demo/run1/a.dat\""},
      {"project file is a folder", "Demo.kvproj", true,
       "Failed to write project file \"{dest}/Demo.kvproj\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Sandbox s;
    // The obstacle exists before the import runs: folder true makes a directory at that path,
    // false a file holding x.
    if (c.folder)
      fs::create_directories(s.dest + "/" + c.in_the_way);
    else
      write_file(s.dest + "/" + c.in_the_way, "x");
    const auto r =
        s.import_entries({RawEntry::stored("Demo.kvproj", kProject), RawEntry::stored("run1/a.dat", "a")});
    std::string expected = c.error;
    // Each expected text names {dest} exactly once.
    expected.replace(expected.find("{dest}"), 6, s.dest);
    EXPECT_TRUE(failed_with(r, expected));
  }
}

TEST(Import, BlockedDestinationsAndMissingOrBrokenArchivesNameWhatFailed) {
  Sandbox s;
  write_file(s.dir.str("blocker"), "file");
  // The blocker file sits where a folder must be, so dest can't be created; the archive does not
  // exist either, yet the destination error is the one reported.
  EXPECT_TRUE(failed_with(import_archive(s.zip, s.dir.str("blocker") + "/sub"),
                          "Failed to create destination folder \"" + s.dir.str("blocker") + "/sub\""));
  EXPECT_TRUE(failed_with(import_archive(s.dir.str("none.zip"), s.dest),
                          "Failed to open archive file \"" + s.dir.str("none.zip") + "\""));
  EXPECT_TRUE(fs::is_directory(s.dest)) << "made even though the archive is missing";

  write_file(s.zip, "not a zip at all");
  EXPECT_TRUE(failed_with(import_archive(s.zip, s.dest), "Failed to read archive as zip \"" + s.zip + "\""));
  const std::string whole =
      build_zip({RawEntry::stored("Demo.kvproj", kProject), RawEntry::stored("run1/a.dat", "a")});
  // Dropping the last 10 bytes damages the end of the archive, where a zip reader looks for its
  // end record.
  write_file(s.zip, whole.substr(0, whole.size() - 10));
  EXPECT_TRUE(failed_with(import_archive(s.zip, s.dest), "Failed to read archive as zip \"" + s.zip + "\""));
}

TEST(Import, HostileArchivesWriteNothingOutsideTheDestination) {
  RawEntry link = RawEntry::stored("run1/link", "../../../outside");
  link.made_by = 0x031E;
  // made_by and external make the entry read as a symbolic link climbing out of dest.
  link.external = 0120777u << 16;
  // Besides run1, each dir climbs out, is absolute, names a drive, holds a reserved name or holds
  // a control byte; several entries below aim at the last components of these dirs, and none of
  // them may appear anywhere.
  const std::string hostile_dirs =
      project_json({"simulations\\Demo\\run1", "..\\escape", "\\abs", "C:\\Other\\drive",
                    "/tmp/kelvara-absolute", "sub\\C:x", "sub\\NUL", "sub\\bad\x01name"});
  const std::vector<RawEntry> entries = {
      RawEntry::stored("Demo.kvproj", hostile_dirs),
      RawEntry::stored("run1/../../slip.dat", "x"),
      RawEntry::stored("run1/..\\..\\slip2.dat", "x"),
      RawEntry::stored("run1//abs.dat", "x"),
      RawEntry::stored("run1/\\abs2.dat", "x"),
      RawEntry::stored("run1/C:x.dat", "x"),
      RawEntry::stored("run1/sub/a:b", "x"),
      RawEntry::stored("run1/con.txt", "x"),
      RawEntry::stored("escape/e.dat", "x"),
      RawEntry::stored("abs/e.dat", "x"),
      RawEntry::stored("drive/e.dat", "x"),
      RawEntry::stored("kelvara-absolute/e.dat", "x"),
      link,
      RawEntry::stored("run1/ok.dat", "fine"),
  };
  Sandbox s;
  const auto r = s.import_entries(entries);
  ASSERT_TRUE(r.ok()) << r.error();
  // strays covers the whole sandbox outside dest and the archive, so an entry that climbed out of
  // dest would show up here.
  EXPECT_EQ(s.strays(), std::vector<std::string>{});
  // An absolute dir must not be created at its absolute path either.
  EXPECT_FALSE(fs::exists("/tmp/kelvara-absolute"));
  std::vector<std::string> written;
  for (const auto& [rel, content] : tree_of(s.dest))
    written.push_back(rel);
  // Names that only Windows reserves are ordinary here and come in.
  EXPECT_EQ(written,
            (std::vector<std::string>{"Demo.kvproj", "simulations/Demo/run1/con.txt",
                                      "simulations/Demo/run1/ok.dat", "simulations/Demo/run1/sub/a:b"}));
}

TEST(Import, LinksAlreadyInTheDestinationAreNotFollowedOut) {
  Sandbox s;
  fs::create_directories(s.dest);
  fs::create_directories(s.dir.str("outside"));
  fs::create_directory_symlink(s.dir.str("outside"), s.dest + "/simulations");
  // simulations points at the outside folder and Demo.kvproj at a file there that does not exist
  // yet, so following either link would create something outside dest.
  fs::create_symlink(s.dir.str("outside/target.txt"), s.dest + "/Demo.kvproj");
  const auto r =
      s.import_entries({RawEntry::stored("Demo.kvproj", kProject), RawEntry::stored("run1/a.dat", "a")});
  EXPECT_TRUE(failed_with(r, "Failed to create directory \"" + s.dest + "/simulations/Demo/run1\""));
  // outside stays empty, so neither the project file nor the run folders were written through the
  // links.
  EXPECT_TRUE(fs::is_empty(s.dir.str("outside")));
}

} // namespace
} // namespace kv::archive::test
