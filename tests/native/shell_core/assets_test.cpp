/*
 * Tests the embedded page table and its serving rule. A fixture compresses a few bodies with
 * Brotli, points asset records at those streams and builds a table from them. The tests then check
 * which record each address reaches, that lookup by path is exact, and that a damaged stream
 * decodes to nothing. When the build names the pages folder, further tests set the program's own
 * table, script digests, window configuration, capability and help links against the files and
 * configuration on disk.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/core/assets.h"
#include "shell/core/context.h"

namespace kv::shell {
namespace {

// Compresses with Brotli's one-shot encoder. A failed encode marks the test as failed but still
// returns whatever bytes the buffer holds.
std::string compress(const std::string& bytes) {
  // The buffer starts at Brotli's worst-case size for this input. `size` goes in as that capacity
  // and comes back as the bytes actually written.
  std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 64, '\0');
  std::size_t size = out.size();
  // The arguments are quality 9, window exponent 22 and generic mode. The tests only need a valid
  // stream, not any particular compression ratio.
  EXPECT_TRUE(BrotliEncoderCompress(9, 22, BROTLI_MODE_GENERIC, bytes.size(),
                                    reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  // Trims the buffer to the encoded length so that no trailing zero bytes reach the decoder.
  out.resize(size);
  return out;
}

// A small table shaped like the built pages: one page shell per route, a script, a stamp.
class ServingRule : public ::testing::Test {
protected:
  // Bodies are added in a fixed order, so each record's index is known. The test that erases a
  // record depends on "/index.html" being the fifth, at index 4.
  void SetUp() override {
    add("/_app/immutable/entry/start.js", "export { start } from './x.js';");
    add("/_app/version.json", R"({"version":"1763979193580"})");
    add("/console.html", "<!doctype html><title>console</title>");
    add("/docs/index.html", "<!doctype html><title>docs</title>");
    add("/index.html", "<!doctype html><title>shell</title>");
    add("/preprocessor.html", "<!doctype html><title>pre</title>");
    // Records are built only after every `add`, because each holds a raw pointer into a string in
    // `streams_`. Growing that vector afterwards could move short strings and leave those pointers
    // dangling.
    for (std::size_t i = 0; i < paths_.size(); ++i)
      records_.push_back(
          {paths_[i], reinterpret_cast<const unsigned char*>(streams_[i].data()), streams_[i].size()});
    // The table reads the records by pointer, so `streams_` must outlive `table_` and stay
    // unchanged. Both are members of the fixture, which keeps that order.
    table_ = AssetTable(records_);
  }
  void add(std::string path, std::string body) {
    paths_.push_back(std::move(path));
    bodies_.push_back(body);
    streams_.push_back(compress(body));
  }
  // Returns the uncompressed text added for a path, or an empty string for a path never added. The
  // expected body can then be looked up from the expected record's path alone.
  std::string body(std::string_view path) const {
    for (std::size_t i = 0; i < paths_.size(); ++i)
      if (paths_[i] == path) return bodies_[i];
    return {};
  }
  std::vector<std::string> paths_, bodies_, streams_;
  std::vector<AssetRecord> records_;
  AssetTable table_;
};

// The addresses cover the forms the serving rule folds together: an empty address or "/" gives the
// root shell. A bare route or one with a trailing slash gets its ".html" file or its folder's
// index. A query is dropped, and percent escapes are decoded before lookup. A bad escape such as
// "%zz" or any unknown route falls back to "/index.html" rather than failing.
TEST_F(ServingRule, EachAddressFindsItsFileOrThePageShell) {
  struct Case {
    const char* address;
    const char* record;
    const char* mime;
  };
  const Case cases[] = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/preprocessor", "/preprocessor.html", "text/html"},
      {"/preprocessor/", "/preprocessor.html", "text/html"},
      {"/console?x=1", "/console.html", "text/html"},
      {"/docs", "/docs/index.html", "text/html"},
      {"/_app/version.json", "/_app/version.json", "application/json"},
      {"/_app/immutable/entry/start.js", "/_app/immutable/entry/start.js", "text/javascript"},
      {"/_app/immutable/entry/st%61rt.js", "/_app/immutable/entry/start.js", "text/javascript"},
      {"/Preprocessor", "/index.html", "text/html"}, // case-sensitive: falls back to the shell
      {"/no/such/route", "/index.html", "text/html"},
      {"/%zz", "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    // `serve` returns an optional-like result. Every address here must produce one, because the
    // fixture's table holds the root shell.
    auto served = serve(table_, c.address);
    ASSERT_TRUE(served);
    EXPECT_EQ(served->path, c.record);
    EXPECT_EQ(served->body, body(c.record));
    EXPECT_EQ(served->mime_type, c.mime);
  }
}

// `get` matches the stored path exactly: no extension completion, no leading slash added, no case
// folding. Only `serve` applies the route rules.
TEST_F(ServingRule, LookupIsExactAndNothingIsServedWithoutThePageShell) {
  EXPECT_FALSE(table_.get("/index.htm"));
  EXPECT_FALSE(table_.get("index.html"));
  EXPECT_FALSE(table_.get("/INDEX.html"));
  // Index 4 is "/index.html" because records follow the order of the `add` calls in `SetUp`.
  records_.erase(records_.begin() + 4); // drop /index.html
  AssetTable without_shell(records_);
  // Without the root shell, an unknown route has nothing to fall back to, so `serve` gives no
  // result. A route with its own shell, such as "/console", is still served.
  EXPECT_FALSE(serve(without_shell, "/unknown"));
  EXPECT_TRUE(serve(without_shell, "/console"));
}

// 5000 repeated bytes compress to a short stream. Dropping its last byte leaves it unfinished, and
// one extra byte after its end is trailing data. The decoder refuses both rather than returning a
// partial or padded body.
TEST(BrotliDecode, RefusesDamagedOrTrailingBytes) {
  const std::string body(5000, 'k');
  std::string stream = compress(body);
  const auto* data = reinterpret_cast<const unsigned char*>(stream.data());
  EXPECT_EQ(brotli_decode(data, stream.size(), 0), body);
  EXPECT_FALSE(brotli_decode(data, stream.size() - 1, 0)) << "a cut stream";
  std::string trailing = stream + "x";
  EXPECT_FALSE(brotli_decode(reinterpret_cast<const unsigned char*>(trailing.data()), trailing.size(), 0));
}

#ifdef KELVARA_EMBEDDED_PAGES_DIR
// The program's own table: every file of the built pages, each decoding to its bytes.
TEST(EmbeddedPages, EveryRecordDecodesToTheBuiltFile) {
  namespace fs = std::filesystem;
  // The table and digests come from the program's own context builder, not from the test fixture.
  const AppContext context = build_app_context();
  const fs::path pages = KELVARA_EMBEDDED_PAGES_DIR;
  std::set<std::string> on_disk;
  std::size_t scripts = 0;
  for (const auto& entry : fs::recursive_directory_iterator(pages)) {
    if (!entry.is_regular_file()) continue;
    // Paths are keyed as the table keys them: relative to the pages folder, with forward slashes
    // and a leading "/".
    on_disk.insert("/" + fs::relative(entry.path(), pages).generic_string());
    if (entry.path().extension() == ".js") ++scripts;
  }
  std::set<std::string> embedded;
  for (const auto& record : context.assets.list())
    embedded.insert(std::string(record.path));
  // The two path sets must be equal before any body is compared. A file added to or removed from
  // the built pages without rebuilding the program fails here.
  ASSERT_EQ(embedded, on_disk) << "the program was built from other pages than " << pages;
  for (const auto& path : on_disk) {
    SCOPED_TRACE(path);
    // The leading "/" is stripped before joining. Joining an absolute path with `/` would replace
    // the pages folder instead of extending it.
    std::ifstream in(pages / path.substr(1), std::ios::binary);
    std::ostringstream file;
    file << in.rdbuf();
    const auto decoded = context.assets.get(path);
    ASSERT_TRUE(decoded);
    EXPECT_TRUE(*decoded == file.str());
  }
  // Each ".js" file on disk must have exactly one digest. A digest is 53 characters: "'sha256-"
  // (8), the 44-character base64 form of a 32-byte hash, and the closing quote (1).
  ASSERT_EQ(context.script_digests.size(), scripts);
  for (const auto& digest : context.script_digests) {
    EXPECT_EQ(digest.size(), 53u);
    EXPECT_TRUE(digest.starts_with("'sha256-") && digest.ends_with("'"));
  }
  // The routes all reach a page shell; an unknown route gets the one under the root.
  for (const char* route : {"/", "/preprocessor", "/results", "/console"}) {
    auto served = serve(context.assets, route);
    ASSERT_TRUE(served) << route;
    EXPECT_EQ(served->mime_type, "text/html");
  }
  // An unknown route is expected to land on the root shell, not on any other page shell in the
  // table.
  EXPECT_EQ(serve(context.assets, "/no/such/route")->path, "/index.html");
}

// Pins the values the shell reads from its configuration and capability. Exactly one window is
// declared, and both sidecars are in the external-binary list.
TEST(EmbeddedPages, ConfigurationHoldsTheMainWindowAndTheCapability) {
  const AppContext context = build_app_context();
  const auto& config = context.config;
  EXPECT_EQ(config.product_name, "Kelvara");
  EXPECT_EQ(config.version, "0.0.0");
  ASSERT_EQ(config.windows.size(), 1u) << "the console window is made by the pages";
  const WindowConfig* main = &config.windows.front();
  EXPECT_EQ(main->label, "main");
  EXPECT_EQ(main->url, "index.html");
  EXPECT_EQ(main->title, "Kelvara");
  EXPECT_EQ(main->width, 1200);
  EXPECT_EQ(main->height, 800);
  EXPECT_TRUE(main->transparent);
  EXPECT_FALSE(main->decorations);
  EXPECT_EQ(config.external_bin, (std::vector<std::string>{"binaries/Quorsix", "binaries/Quorwick"}));
  const auto& cap = context.capability;
  EXPECT_EQ(cap.windows, (std::vector<std::string>{"main", "console"}));
  ASSERT_EQ(cap.shell.size(), 2u);
  for (const auto& entry : cap.shell)
    EXPECT_TRUE(entry.sidecar) << entry.name;
  // The file-system scope admits a path anywhere. The removal scope admits a drive-letter path
  // with backslashes, so scope checks also take paths written that way.
  EXPECT_TRUE(check_path(cap.fs, "/any/where/.kvcache").ok());
  EXPECT_TRUE(check_path(cap.fs_remove, "C:\\Users\\u\\run").ok());
  // Setting the window title is not among the granted permissions, while spawning is.
  EXPECT_FALSE(cap.permissions.contains("window:set_title"));
  EXPECT_TRUE(cap.permissions.contains("shell:spawn"));
}

// The pages take the Help menu's addresses from the configuration file; the shell opens only
// those that match its pattern, read from the same file.
TEST(EmbeddedPages, EveryHelpPageIsOneTheShellWillOpen) {
  // The help links are read straight from the configuration file, and the URL pattern from the
  // configuration the program built. Every link must pass the same `url_allowed` check the shell
  // applies when opening a page.
  const AppConfig config = build_app_context().config;
  std::ifstream file(KELVARA_CONFIG_FILE);
  ASSERT_TRUE(file) << KELVARA_CONFIG_FILE;
  const auto links = nlohmann::json::parse(file).at("app").at("helpLinks");
  // Exactly four help links are expected, so adding or removing one in the file must be matched
  // here.
  ASSERT_EQ(links.size(), 4u);
  for (const char* key : {"feedback", "tips", "releases", "latest"}) {
    ASSERT_TRUE(links.contains(key)) << key;
    EXPECT_TRUE(url_allowed(config.open_url_pattern, links.at(key).get<std::string>())) << key;
  }
}
#endif

} // namespace
} // namespace kv::shell
