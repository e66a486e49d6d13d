// Feeds arbitrary bytes to the project archive import as the archive file, and checks that
// nothing is ever written outside the destination folder and that one input never writes
// more than the room it is given. The same bytes also go through the project summary reader
// and the Deflate64 decoder on their own.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/import.h"
#include "archive/inflate64.h"
#include "archive/project_summary.h"

namespace fs = std::filesystem;

namespace {

// The room one input may fill: enough for small archives, so that the fuzzer explores them,
// and a bound on what a bomb can write.
constexpr std::uint64_t room = 1 << 20;

std::uint64_t bytes_below(const fs::path& folder) {
  std::uint64_t total = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file(ec) && !it->is_symlink(ec)) total += it->file_size(ec);
  return total;
}

struct Sandbox {
  fs::path root;
  fs::path archive;
  fs::path dest;
  Sandbox() {
    std::string pattern = (fs::temp_directory_path() / "kelvara-import-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) abort();
    root = pattern;
    archive = root / "in.bzip2";
    dest = root / "dest";
  }
  ~Sandbox() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Sandbox& sandbox() {
  static Sandbox s;
  return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& s = sandbox();
  {
    std::ofstream out(s.archive, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  kv::archive::ImportOptions options;
  options.room_limit = room;
  std::vector<std::string> skipped;
  (void)kv::archive::import_archive(s.archive.string(), s.dest.string(), skipped, options);
  if (const auto written = bytes_below(s.dest); written > room) {
    std::fprintf(stderr, "one input wrote %llu bytes, more than its room\n",
                 static_cast<unsigned long long>(written));
    abort();
  }

  for (const auto& item : fs::directory_iterator(s.root))
    if (item.path() != s.archive && item.path() != s.dest) {
      std::fprintf(stderr, "written outside the destination: %s\n", item.path().c_str());
      abort();
    }
  std::error_code ec;
  fs::remove_all(s.dest, ec);

  (void)kv::archive::read_project_summary(std::string_view(reinterpret_cast<const char*>(data), size));

  kv::archive::Inflate64 inflate;
  bool given = false;
  auto refill = [&](const std::uint8_t*& in, std::size_t& avail) -> kv::Result<> {
    in = data;
    avail = given ? 0 : size;
    given = true;
    return kv::Done{};
  };
  std::uint8_t out[4096];
  // Bounded, since a few bytes may legitimately expand to a great deal.
  for (int i = 0; i < 256; ++i) {
    const auto n = inflate.read(out, sizeof out, refill);
    if (!n.ok() || n.value() == 0) break;
  }
  return 0;
}
