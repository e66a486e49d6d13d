#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "archive/import.h"
#include "support/temp_folder.h"

namespace kv::archive::test {

namespace fs = std::filesystem;

using TempDir = kv::test::TempFolder;

void write_file(const fs::path& path, const std::string& content);
std::string read_file(const fs::path& path);

// `size` bytes from a seeded generator: data that does not compress, the same for each seed.
std::string random_bytes(std::size_t size, unsigned seed);

// Runs a shell command; returns its exit status and puts stdout and stderr into `output`.
int run(const std::string& command, std::string* output = nullptr);

// Every regular file below `root`, as relative path -> content.
std::vector<std::pair<std::string, std::string>> tree_of(const fs::path& root);

// A zip archive written byte by byte, so that tests can state every field, broken ones
// included. Data is taken as already compressed with `method`.
struct RawEntry {
  std::string name;
  std::string data; // stored bytes (compressed when method != 0)
  std::uint16_t method = 0;
  std::uint32_t crc = 0;  // set by `with_content` unless overridden
  std::uint64_t size = 0; // uncompressed size
  std::uint16_t flags = 0;
  std::uint32_t external = 0;
  std::uint16_t made_by = 0x0314;
  std::string extra; // extra fields, in the local and the central header alike
  // Index of an earlier entry whose local header and data this one's directory record points
  // at; such an entry adds nothing of its own before the directory.
  int same_data_as = -1;
  // What the local header says where it contradicts the directory record; unset fields
  // repeat the record's values.
  struct Local {
    std::optional<std::string> name;
    std::optional<std::uint16_t> flags, method;
    std::optional<std::uint32_t> crc, compressed, size;
  } local;
  // Bit 3 set: the local header holds zero CRC-32 and sizes, and a data descriptor with the
  // true ones follows the data.
  bool descriptor = false;

  // A stored entry holding `content`, with its true CRC-32 and size.
  static RawEntry stored(std::string name, const std::string& content);
  // An entry whose data is `packed` in `method`, holding `content` once decoded.
  static RawEntry packed(std::string name, std::uint16_t method, std::string packed,
                         const std::string& content);
};
// The archive, its end record followed by `comment`.
std::string build_zip(const std::vector<RawEntry>& entries, const std::string& comment = "");

// The 7-Zip program's name on this machine ("7zz" from Debian's 7zip package, else "7z").
std::string seven_zip();

std::uint32_t crc_of(const std::string& data);
std::string zstd_pack(const std::string& data);
std::string xz_pack(const std::string& data);
std::string bzip2_pack(const std::string& data);
std::string deflate_pack(const std::string& data); // raw deflate, as zip method 8 holds it

// A Unicode Path extra field (0x7075) giving `utf8_name` for a stored name with CRC-32 `crc`.
std::string unicode_path_field(std::uint32_t crc, const std::string& utf8_name);

// The small project file that the import tests use: the given run dirs as post-processor
// entries.
std::string project_json(const std::vector<std::string>& dirs);

// An import whose left-out entries the test does not look at.
Result<std::string> import_archive(const std::string& archive_file, const std::string& destination_folder,
                                   const ImportOptions& options = {});

// Whether an import failed with `context` (what failed, naming the file), alone or followed by
// ": " and its cause.
testing::AssertionResult failed_with(const Result<std::string>& result, const std::string& context);

// The cause of a failure with `context`: what follows its ": "; empty when there is none.
std::string cause_of(const Result<std::string>& result, const std::string& context);

} // namespace kv::archive::test
