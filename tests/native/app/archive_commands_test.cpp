/*
 * Exercises the export_bzip2 and import_bzip2 commands end to end through a test host, whose call
 * answers with handled, ok, payload text and a count of answers. Each test builds project files
 * and zip archives in a temporary folder with the fixture helpers, calls one command, and then
 * checks several things: the exact payload text, what was or was not written on disk, the warnings
 * in the store's logs and events, and that the store's lock is free again. Together the tests
 * cover the order in which arguments are parsed, the success replies, refused relative and
 * NUL-bearing paths, skipped unsafe entries, the free-space refusal and the replaceExisting
 * preview.
 */
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/json_writer.h"
#include "support/archive_fixtures.h"
#include "support/host.h"

namespace kv::archive::test {
namespace {

// Each case lacks or mistypes one key. The errors always name roots when it is bad, so roots is
// parsed before destinationFile. An empty roots list passes parsing, which is why the last case
// reports destinationFile's null.
TEST(ArchiveCommands, ArgumentsAreTakenInOrderAndRefusedByType) {
  kv::test::Host host;
  const std::pair<const char*, const char*> cases[] = {
      {R"({"destinationFile":"x"})",
       "invalid args `roots` for command `export_bzip2`: command export_bzip2 missing required key roots"},
      {R"({"roots":"a","destinationFile":"x"})",
       "invalid args `roots` for command `export_bzip2`: invalid type: string \"a\", expected a sequence"},
      {R"({"roots":["a",1],"destinationFile":"x"})",
       "invalid args `roots` for command `export_bzip2`: invalid type: integer `1`, expected a string"},
      {R"({"roots":[],"destinationFile":null})",
       "invalid args `destinationFile` for command `export_bzip2`: invalid type: null, expected a string"},
  };
  // An argument refusal is still handled, because the command exists. It is not ok and is answered
  // exactly once.
  for (const auto& [args, error] : cases) {
    const auto answer = host.call("export_bzip2", args);
    EXPECT_TRUE(answer.handled);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.payload, error);
    EXPECT_EQ(answer.answers, 1);
  }
  // With archiveFile present, the missing destinationFolder is the key the error names.
  const auto missing = host.call("import_bzip2", R"({"archiveFile":"a"})");
  EXPECT_EQ(missing.payload, "invalid args `destinationFolder` for command `import_bzip2`: command "
                             "import_bzip2 missing required key destinationFolder");
  // Refused arguments must not leave the store's lock held.
  EXPECT_TRUE(host.lock_free());
}

TEST(ArchiveCommands, ExportAnswersNullAndImportTheProjectPathAsJson) {
  kv::test::Host host;
  TempDir dir;
  write_file(dir.str("p/Demo.kvproj"), project_json({"sims\\run1"}));
  write_file(dir.str("p/sims/run1/a.dat"), "a");
  host.store().compression_method = CompressionMethod::Stored;

  const std::string archive = dir.str("Demo.bzip2");
  // Whatever the export prints goes into the capture and is discarded, which keeps it out of the
  // test log.
  testing::internal::CaptureStdout();
  const auto exported = host.call("export_bzip2", "{\"roots\":[" + json_text(dir.str("p/Demo.kvproj")) + "," +
                                                      json_text(dir.str("p/sims/run1")) +
                                                      "],\"destinationFile\":" + json_text(archive) + "}");
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(exported.ok) << exported.payload;
  // A successful export answers the JSON text null, not an empty payload.
  EXPECT_EQ(exported.payload, "null");
  EXPECT_EQ(host.store().compression_method, CompressionMethod::Bzip2);
  EXPECT_TRUE(host.lock_free());

  // A destination with a quote and a backslash in its text: the reply is still one JSON string.
  const std::string dest = dir.str("in \"q\"") + "\\sub";
  // The import never waits for the store: it runs while another thread holds the lock.
  std::mutex& lock = host.store().lock;
  // held tells the main thread the lock is taken. release keeps the holder inside its lock_guard
  // until the import has answered. An import that tried to take the lock would hang here.
  std::promise<void> held, release;
  std::thread holder([&] {
    std::lock_guard guard(lock);
    held.set_value();
    release.get_future().wait();
  });
  // The import is called only once the holder really owns the lock.
  held.get_future().wait();
  const auto imported = host.call("import_bzip2", "{\"archiveFile\":" + json_text(archive) +
                                                      ",\"destinationFolder\":" + json_text(dest) + "}");
  // Let the holder go and join it before any ASSERT can return early, so the thread never outlives
  // the test.
  release.set_value();
  holder.join();
  ASSERT_TRUE(imported.ok) << imported.payload;
  // The reply is the project file's path as one JSON string, with the quote and backslash of dest
  // escaped by json_text.
  EXPECT_EQ(imported.payload, json_text(dest + "/Demo.kvproj"));
  // The backslash before sub in dest acted as a separator: "in \"q\"\\sub" was written as the
  // folder in "q"/sub.
  EXPECT_EQ(read_file(dir.str("in \"q\"/sub/sims/run1/a.dat")), "a");

  // A missing archive fails with the quoted path followed by the system's error text.
  const auto failed = host.call("import_bzip2", "{\"archiveFile\":" + json_text(dir.str("none")) +
                                                    ",\"destinationFolder\":" + json_text(dest) + "}");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.payload,
            "Failed to open archive file " + json_text(dir.str("none")) + ": No such file or directory");
}

// A root that does not exist fails the export before any archive is made.
TEST(ArchiveCommands, ExportFailureIsTheErrorTextAndFreesTheLock) {
  kv::test::Host host;
  TempDir dir;
  const auto answer =
      host.call("export_bzip2", "{\"roots\":[" + json_text(dir.str("gone")) +
                                    "],\"destinationFile\":" + json_text(dir.str("x.bzip2")) + "}");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.payload, "Path does not exist: " + json_text(dir.str("gone")));
  // The lock is released on the failure path too.
  EXPECT_TRUE(host.lock_free());
}

// A relative destination would be taken from whatever folder the program was started in.
TEST(ArchiveCommands, AnExportToARelativePathIsRefusedAndWritesNothing) {
  TempDir dir;
  write_file(dir.str("p/Demo.kvproj"), project_json({}));
  const auto before = fs::current_path();
  fs::current_path(dir.path());
  const std::string roots = "[" + json_text(dir.str("p/Demo.kvproj")) + "]";
  // Bare names, a backslash path, ./ and ../ forms and the empty text are all refused with one
  // message that quotes the destination as given.
  for (const std::string destination : {"1", "out.bzip2", "p\\x.bzip2", "./y.bzip2", "../z.bzip2", ""}) {
    SCOPED_TRACE(destination);
    kv::test::Host host;
    const auto answer = host.call("export_bzip2", "{\"roots\":" + roots +
                                                      ",\"destinationFile\":" + json_text(destination) + "}");
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.payload,
              "Failed to create archive file: " + json_text(destination) + " is not an absolute path");
    // Each refusal is a single answer, and the lock is free before the next host is made.
    EXPECT_EQ(answer.answers, 1);
    EXPECT_TRUE(host.lock_free());
  }
  // Only the fixture's own files may remain after the refused exports.
  std::vector<std::string> names;
  for (const auto& item : fs::recursive_directory_iterator(dir.path()))
    names.push_back(fs::relative(item.path(), dir.path()).string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"p", "p/Demo.kvproj"})) << "nothing was written";
  // The same export to an absolute path (either separator) is made.
  for (const std::string& destination : {dir.str("ok.bzip2"), "\\" + dir.str("ok2.bzip2").substr(1)}) {
    kv::test::Host host;
    const auto answer = host.call("export_bzip2", "{\"roots\":" + roots +
                                                      ",\"destinationFile\":" + json_text(destination) + "}");
    EXPECT_TRUE(answer.ok) << answer.payload;
  }
  EXPECT_TRUE(fs::is_regular_file(dir.str("ok.bzip2")));
  EXPECT_TRUE(fs::is_regular_file(dir.str("ok2.bzip2")));
  // Restores the starting folder for the tests that follow.
  fs::current_path(before);
}

// A NUL would cut the path short at the file system: "nul\u0000tail" would name "nul".
TEST(ArchiveCommands, PathTextsWithANulAreRefusedWithTheirPathError) {
  TempDir dir;
  write_file(dir.str("p/Demo.kvproj"), project_json({}));
  write_file(dir.str("in.zip"), build_zip({RawEntry::stored("Demo.kvproj", project_json({}))}));
  const std::string nul = "\"" + dir.str("nul") + "\\u0000tail\""; // as JSON
  const std::string shown = "\"" + dir.str("nul") + "\\0tail\"";   // the quoted form of that text
  const std::string file = json_text(dir.str("p/Demo.kvproj"));
  const std::string out = json_text(dir.str("out.bzip2"));
  // Each case gives a command, its arguments and the exact payload expected. results_load answers
  // a generic message without the path, while each archive case quotes the path in its own
  // context.
  const std::tuple<const char*, std::string, std::string> cases[] = {
      {"results_load", "{\"path\":" + nul + ",\"downsample\":1}", "Failed to find file, or file is invalid"},
      {"export_bzip2", "{\"roots\":[" + file + "],\"destinationFile\":" + nul + "}",
       "Failed to create archive file: " + shown},
      {"export_bzip2", "{\"roots\":[" + file + "," + nul + "],\"destinationFile\":" + out + "}",
       "Path does not exist: " + shown},
      {"import_bzip2",
       "{\"archiveFile\":" + json_text(dir.str("in.zip")) + ",\"destinationFolder\":" + nul + "}",
       "Failed to create destination folder " + shown},
      {"import_bzip2",
       "{\"archiveFile\":" + nul + ",\"destinationFolder\":" + json_text(dir.str("dest")) + "}",
       "Failed to open archive file " + shown},
  };
  // A fresh host per case, so logs, events and the lock start empty.
  for (const auto& [command, args, error] : cases) {
    SCOPED_TRACE(args);
    kv::test::Host host;
    const auto answer = host.call(command, args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.payload, error);
    EXPECT_EQ(answer.answers, 1);
    EXPECT_TRUE(host.lock_free());
    // Nothing was made, neither at the cut-short path nor elsewhere.
    std::vector<std::string> names;
    // Only the top level is listed: no nul file, no out.bzip2 and no dest folder may appear.
    for (const auto& item : fs::directory_iterator(dir.path()))
      names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"in.zip", "p"}));
  }
}

// The project lists a run folder ..\escape that climbs out of the destination, and one entry
// climbs out with ../../. Both are skipped, while run1/a.dat is still imported.
TEST(ArchiveCommands, EntriesLeftOutForSafetyAreLoggedAsWarnings) {
  kv::test::Host host;
  TempDir dir;
  write_file(dir.str("in.zip"),
             build_zip({RawEntry::stored("Demo.kvproj", project_json({"sims\\run1", "..\\escape"})),
                        RawEntry::stored("run1/../../x.dat", "x"), RawEntry::stored("run1/a.dat", "a")}));
  const auto answer =
      host.call("import_bzip2", "{\"archiveFile\":" + json_text(dir.str("in.zip")) +
                                    ",\"destinationFolder\":" + json_text(dir.str("dest")) + "}");
  ASSERT_TRUE(answer.ok) << answer.payload;
  EXPECT_EQ(read_file(dir.str("dest/sims/run1/a.dat")), "a");
  // Exactly two warnings. The project's run folder is reported before the archive entry, and each
  // log line is a JSON object with level and message.
  ASSERT_EQ(host.store().logs.size(), 2u);
  const auto first = nlohmann::json::parse(host.store().logs[0]);
  const auto second = nlohmann::json::parse(host.store().logs[1]);
  EXPECT_EQ(first["level"], "warning");
  EXPECT_EQ(first["message"], "Import skipped the run folder \"..\\\\escape\" of the project file: it lies "
                              "outside the destination folder");
  EXPECT_EQ(second["level"], "warning");
  EXPECT_EQ(second["message"], "Import skipped the archive entry \"run1/../../x.dat\": its path is absolute "
                               "or leads out of its folder");
  // One event carries both lines.
  ASSERT_EQ(host.events.sent.size(), 1u);
  // Both lines go out together in a single log event, whose payload is a JSON array of two.
  EXPECT_EQ(host.events.sent[0].first, "log");
  EXPECT_EQ(nlohmann::json::parse(host.events.sent[0].second).size(), 2u);
}

// An archive refused for room tells the user what it needs and what is free, after the
// context that names the archive.
TEST(ArchiveCommands, ImportRefusedForRoomSaysHowMuchItNeedsAndHowMuchIsFree) {
  kv::test::Host host;
  TempDir dir;
  // Each entry declares just under 4 GiB: together more than any test machine holds.
  const std::string project = project_json({"sims\\run1"});
  std::vector<RawEntry> list = {RawEntry::stored("Demo.kvproj", project)};
  // Each file in whole blocks of the file system, and a block for each of the folders sims
  // and sims/run1.
  struct statvfs vfs {};
  ASSERT_EQ(::statvfs(dir.str().c_str(), &vfs), 0);
  // statvfs counts blocks in units of f_frsize, so sizes are rounded to that.
  const std::uint64_t block = vfs.f_frsize;
  // Rounds up to whole blocks, with at least one block even for an empty file. With 4096-byte
  // blocks, 0 gives 4096, 5000 gives 8192 and 0xFFFFFFFE gives 4294967296.
  const auto in_blocks = [&](std::uint64_t size) {
    return std::max<std::uint64_t>(1, (size + block - 1) / block) * block;
  };
  // The project file plus one block for each of the two folders, sims and sims/run1.
  std::uint64_t needed = in_blocks(project.size()) + 2 * block;
  for (int i = 0; i < 4096; ++i) {
    // Each entry packs the empty text with method 8, deflate, but declares a size of 0xFFFFFFFE.
    // The archive stays tiny while claiming about 16 TiB over 4096 entries.
    RawEntry e = RawEntry::packed("run1/f" + std::to_string(i), 8, deflate_pack(""), "");
    e.size = 0xFFFFFFFEu;
    needed += in_blocks(e.size);
    list.push_back(e);
  }
  write_file(dir.str("in.zip"), build_zip(list));
  const auto answer =
      host.call("import_bzip2", "{\"archiveFile\":" + json_text(dir.str("in.zip")) +
                                    ",\"destinationFolder\":" + json_text(dir.str("dest")) + "}");
  EXPECT_FALSE(answer.ok);
  const std::string head = "Not enough free space in " + json_text(dir.str("dest")) +
                           ": the archive's files take " + std::to_string(needed) + " bytes, ";
  // Only the head is compared exactly, because the free amount depends on the machine.
  EXPECT_EQ(answer.payload.substr(0, head.size()), head) << answer.payload;
  EXPECT_TRUE(answer.payload.ends_with(" are free")) << answer.payload;
  // The refusal comes before extraction, so not even the folders are made.
  EXPECT_FALSE(fs::exists(dir.str("dest/sims")));
}

// Told not to replace anything, an import into a folder that holds some of its files writes
// nothing and says how many and whether the project file is one; a folder that holds none
// of them gets the import, and its answer, as before.
TEST(ArchiveCommands, ImportThatWouldReplaceFilesAnswersWhatItWouldReplace) {
  TempDir dir;
  write_file(dir.str("in.zip"),
             build_zip({RawEntry::stored("Demo.kvproj", project_json({"sims\\run1"})),
                        RawEntry::stored("run1/a.dat", "new a"), RawEntry::stored("run1/b.dat", "new b")}));
  struct Case {
    std::string label;
    std::vector<std::pair<std::string, std::string>> there; // files in the destination before
    std::string flag;                                       // the "replaceExisting" member, if any
    std::string reply;                                      // "{path}": the project file's path
  };
  // "{path}" expects a full import. The other replies count the files that already exist among the
  // archive's, and name the project file only when it is one of them. A missing flag behaves as
  // true.
  const std::vector<Case> cases = {
      {"nothing there", {}, ",\"replaceExisting\":false", "{path}"},
      {"other files only",
       {{"notes.txt", "n"}, {"sims/run2/a.dat", "o"}},
       ",\"replaceExisting\":false",
       "{path}"},
      {"a run file",
       {{"sims/run1/a.dat", "old a"}},
       ",\"replaceExisting\":false",
       R"({"replaces":1,"projectFile":null})"},
      {"the project and the run files",
       {{"Demo.kvproj", "old"}, {"sims/run1/a.dat", "old a"}, {"sims/run1/b.dat", "old b"}},
       ",\"replaceExisting\":false",
       R"({"replaces":3,"projectFile":"Demo.kvproj"})"},
      {"left out, it replaces", {{"Demo.kvproj", "old"}}, "", "{path}"},
      {"true, it replaces", {{"Demo.kvproj", "old"}}, ",\"replaceExisting\":true", "{path}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case gets its own host and its own destination, so no case sees another's files.
    kv::test::Host host;
    TempDir place;
    const std::string dest = place.str("dest");
    fs::create_directories(dest);
    for (const auto& [name, content] : c.there)
      write_file(dest + "/" + name, content);
    // A snapshot of the destination, used to prove that a preview reply wrote nothing.
    const auto before = tree_of(dest);
    const auto answer =
        host.call("import_bzip2", "{\"archiveFile\":" + json_text(dir.str("in.zip")) +
                                      ",\"destinationFolder\":" + json_text(dest) + c.flag + "}");
    ASSERT_TRUE(answer.ok) << answer.payload;
    if (c.reply == "{path}") {
      EXPECT_EQ(answer.payload, json_text(dest + "/Demo.kvproj"));
      // Proves the import really ran and overwrote or created the run file.
      EXPECT_EQ(read_file(dest + "/sims/run1/a.dat"), "new a");
    } else {
      EXPECT_EQ(answer.payload, c.reply);
      EXPECT_EQ(tree_of(dest), before) << "nothing was written";
    }
  }
  kv::test::Host host;
  // replaceExisting, when given, must be a boolean.
  const auto refused = host.call("import_bzip2", "{\"archiveFile\":\"a\",\"destinationFolder\":\"b\","
                                                 "\"replaceExisting\":\"no\"}");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.payload,
            "invalid args `replaceExisting` for command `import_bzip2`: invalid type: string "
            "\"no\", expected a boolean");
  // The check fails as the import would, with the import's own text.
  const auto missing = host.call("import_bzip2", "{\"archiveFile\":" + json_text(dir.str("none.zip")) +
                                                     ",\"destinationFolder\":" + json_text(dir.str(".")) +
                                                     ",\"replaceExisting\":false}");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.payload,
            "Failed to open archive file " + json_text(dir.str("none.zip")) + ": No such file or directory");
}

} // namespace
} // namespace kv::archive::test
