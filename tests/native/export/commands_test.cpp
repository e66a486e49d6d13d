/*
 * Drives the archive commands export_bzip2 and import_bzip2 through a test Host, checking argument
 * errors, the JSON shape of replies and the store's lock. json_text builds JSON string literals
 * for paths so the argument text parses as written. The tests share state through host.store():
 * export sets its compression method and both commands touch its lock, which must be free after
 * every call, success or failure. Import is also checked to run while another thread holds that
 * lock.
 */
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>

#include "export/fixtures.h"
#include "support/host.h"

namespace kv::archive::test {
namespace {

// Escapes only quotes and backslashes, e.g. in "q" becomes "in \"q\"" inside quotes; the temporary
// paths hold no other characters that JSON requires escaping.
std::string json_text(const std::string &s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

TEST(ArchiveCommands, ArgumentsAreTakenInOrderAndRefusedByType) {
  kv::test::Host host;
  // Each case breaks exactly one argument, so the message names the first key that fails, with
  // roots checked before destinationFile.
  const std::pair<const char *, const char *> cases[] = {
      {R"({"destinationFile":"x"})",
       "invalid args `roots` for command `export_bzip2`: command export_bzip2 missing required key roots"},
      {R"({"roots":"a","destinationFile":"x"})",
       "invalid args `roots` for command `export_bzip2`: invalid type: string \"a\", expected a sequence"},
      {R"({"roots":["a",1],"destinationFile":"x"})",
       "invalid args `roots` for command `export_bzip2`: invalid type: integer `1`, expected a string"},
      {R"({"roots":[],"destinationFile":null})",
       "invalid args `destinationFile` for command `export_bzip2`: invalid type: null, expected a string"},
  };
  for (const auto &[args, error] : cases) {
    const auto answer = host.call("export_bzip2", args);
    EXPECT_TRUE(answer.handled);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.payload, error);
    // A rejected call still sends exactly one answer.
    EXPECT_EQ(answer.answers, 1);
  }
  const auto missing = host.call("import_bzip2", R"({"archiveFile":"a"})");
  EXPECT_EQ(missing.payload, "invalid args `destinationFolder` for command `import_bzip2`: command "
                             "import_bzip2 missing required key destinationFolder");
  EXPECT_TRUE(host.lock_free());
}

TEST(ArchiveCommands, ExportAnswersNullAndImportTheProjectPathAsJson) {
  kv::test::Host host;
  TempDir dir;
  write_file(dir.str("p/Demo.kvproj"), project_json({"sims\\run1"}));
  write_file(dir.str("p/sims/run1/a.dat"), "a");
  // Set to Stored first so the check after the export shows that the export itself switched it to
  // Bzip2.
  host.store().compression_method = CompressionMethod::Stored;

  const std::string archive = dir.str("Demo.bzip2");
  // Captures the export's standard output to keep it out of the test log; the text is discarded.
  testing::internal::CaptureStdout();
  const auto exported = host.call("export_bzip2", "{\"roots\":[" + json_text(dir.str("p/Demo.kvproj")) + "," +
                                                      json_text(dir.str("p/sims/run1")) +
                                                      "],\"destinationFile\":" + json_text(archive) + "}");
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(exported.ok) << exported.payload;
  EXPECT_EQ(exported.payload, "null");
  EXPECT_EQ(host.store().compression_method, CompressionMethod::Bzip2);
  EXPECT_TRUE(host.lock_free());

  // A destination with a quote and a backslash in its text: the reply is still one JSON string.
  const std::string dest = dir.str("in \"q\"") + "\\sub";
  // The import never waits for the store: it runs while another thread holds the lock.
  std::mutex &lock = host.store().lock;
  // held signals that the other thread owns the lock; release lets it finish only after the import
  // has answered.
  std::promise<void> held, release;
  std::thread holder([&] {
    std::lock_guard guard(lock);
    held.set_value();
    release.get_future().wait();
  });
  held.get_future().wait();
  const auto imported = host.call("import_bzip2", "{\"archiveFile\":" + json_text(archive) +
                                                      ",\"destinationFolder\":" + json_text(dest) + "}");
  release.set_value();
  holder.join();
  ASSERT_TRUE(imported.ok) << imported.payload;
  // The reply keeps the destination text as given, backslash included, plus "/Demo.kvproj",
  // encoded as one JSON string.
  EXPECT_EQ(imported.payload, json_text(dest + "/Demo.kvproj"));
  EXPECT_EQ(read_file(dir.str("in \"q\"/sub/sims/run1/a.dat")), "a");

  const auto failed = host.call("import_bzip2", "{\"archiveFile\":" + json_text(dir.str("none")) +
                                                    ",\"destinationFolder\":" + json_text(dest) + "}");
  EXPECT_FALSE(failed.ok);
  // The failure text quotes the archive path as a JSON string.
  EXPECT_EQ(failed.payload, "Failed to open archive file " + json_text(dir.str("none")));
}

TEST(ArchiveCommands, ExportFailureIsTheErrorTextAndFreesTheLock) {
  kv::test::Host host;
  TempDir dir;
  // The root does not exist, so the export fails before writing anything.
  const auto answer =
      host.call("export_bzip2", "{\"roots\":[" + json_text(dir.str("gone")) +
                                    "],\"destinationFile\":" + json_text(dir.str("x.bzip2")) + "}");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.payload, "Path does not exist: " + json_text(dir.str("gone")));
  EXPECT_TRUE(host.lock_free());
}

} // namespace
} // namespace kv::archive::test
