/*
 * Test support for the archive importer. Small helpers write, read and list files, and run shell
 * commands so that tests can compare with reference tools. build_zip lays out a zip archive field
 * by field from RawEntry records, so a test can give contradictory local headers, entries that
 * share data, or data descriptors. The *_pack helpers produce payloads for each compression
 * method, and project_json makes a project file to pack. The import wrappers call the importer,
 * and failed_with and cause_of split its "context: cause" error texts.
 */
#include "support/archive_fixtures.h"

#include <bzlib.h>
#include <lzma.h>
#include <stdlib.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "base/byte_order.h"

namespace kv::archive::test {

void write_file(const fs::path& path, const std::string& content) {
  // Parent folders are made first, so a test can write a nested path in one call.
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string random_bytes(std::size_t size, unsigned seed) {
  // The same seed always yields the same bytes; each generator output keeps only its low 8 bits.
  std::mt19937 rng(seed);
  std::string s(size, '\0');
  for (auto& c : s)
    c = static_cast<char>(rng());
  return s;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The command goes through the shell with stderr merged into the pipe. The result is -1 when popen
// fails or the command ends other than by exiting, for example by a signal.
int run(const std::string& command, std::string* output) {
  // The reference tools in one locale whatever the machine's: their messages, and how they
  // print a name that is not ASCII, would otherwise change with it (and a locale that is set
  // but not installed adds the shell's warning to what they say).
  FILE* pipe = ::popen(("export LC_ALL=C.UTF-8; " + command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  std::array<char, 4096> buf{};
  std::string out;
  // Reads until fread returns 0, at end of output or on error.
  while (const auto n = std::fread(buf.data(), 1, buf.size(), pipe))
    out.append(buf.data(), n);
  const int status = ::pclose(pipe);
  if (output) *output = out;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::pair<std::string, std::string>> tree_of(const fs::path& root) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& item : fs::recursive_directory_iterator(root))
    if (item.is_regular_file())
      out.emplace_back(fs::relative(item.path(), root).string(), read_file(item.path()));
  // Sorted by path, so comparisons do not depend on the order the directory walk happens to take.
  std::sort(out.begin(), out.end());
  return out;
}

std::string seven_zip() {
  // `command -v` exits with 0 only when the program is found on PATH.
  return run("command -v 7zz") == 0 ? "7zz" : "7z";
}

std::uint32_t crc_of(const std::string& data) {
  // Starting from 0 gives the standard CRC-32 of the whole buffer, the value zip headers hold.
  return static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

RawEntry RawEntry::stored(std::string name, const std::string& content) {
  // Method 0 keeps the content as its own data, so the stored and uncompressed sizes match.
  return packed(std::move(name), 0, content, content);
}

RawEntry RawEntry::packed(std::string name, std::uint16_t method, std::string packed,
                          const std::string& content) {
  RawEntry e;
  e.name = std::move(name);
  e.method = method;
  e.data = std::move(packed);
  e.crc = crc_of(content);
  e.size = content.size();
  return e;
}

namespace {
// Zip fields are 2 or 4 bytes wide; these append the low bytes of `v` through append_le.
void le16(std::string& o, std::uint32_t v) {
  append_le(o, v, 2);
}
void le32(std::string& o, std::uint32_t v) {
  append_le(o, v, 4);
}
} // namespace

// Local headers and data go into `out` while the directory records build up in `central`. The
// directory is appended after the last data, followed by the end record. `offsets[i]` is where
// entry i's local header begins, and its directory record points there.
std::string build_zip(const std::vector<RawEntry>& entries, const std::string& comment) {
  std::string out, central;
  std::vector<std::uint32_t> offsets;
  for (const auto& e : entries) {
    // A descriptor forces flag bit 3 in both headers, unless `local.flags` overrides the local
    // one.
    const std::uint16_t flags = e.descriptor ? static_cast<std::uint16_t>(e.flags | 0x0008) : e.flags;
    if (e.same_data_as >= 0) {
      // `at` throws std::out_of_range unless `same_data_as` names an earlier entry, because
      // `offsets` holds one value per entry already handled.
      offsets.push_back(offsets.at(static_cast<std::size_t>(e.same_data_as)));
    } else {
      // Sizes are cut to 32 bits; no zip64 fields are ever written.
      const auto compressed = static_cast<std::uint32_t>(e.data.size());
      const auto size = static_cast<std::uint32_t>(e.size);
      const std::string& name = e.local.name.value_or(e.name);
      offsets.push_back(static_cast<std::uint32_t>(out.size()));
      le32(out, 0x04034b50);
      // The version, time and date fields are fixed constants, so the same entries always give the
      // same bytes.
      le16(out, 63);
      le16(out, e.local.flags.value_or(flags));
      le16(out, e.local.method.value_or(e.method));
      le16(out, 0);
      le16(out, 0x21);
      // With a descriptor the local header holds zeros, and the true values follow the data.
      le32(out, e.local.crc.value_or(e.descriptor ? 0 : e.crc));
      le32(out, e.local.compressed.value_or(e.descriptor ? 0 : compressed));
      le32(out, e.local.size.value_or(e.descriptor ? 0 : size));
      le16(out, static_cast<std::uint32_t>(name.size()));
      le16(out, static_cast<std::uint32_t>(e.extra.size()));
      out += name;
      out += e.extra;
      out += e.data;
      if (e.descriptor) {
        le32(out, 0x08074b50);
        le32(out, e.crc);
        le32(out, compressed);
        le32(out, size);
      }
    }

    // The directory record always uses the entry's own fields; the `local` overrides reach only
    // the local header.
    le32(central, 0x02014b50);
    le16(central, e.made_by);
    le16(central, 63);
    le16(central, flags);
    le16(central, e.method);
    le16(central, 0);
    le16(central, 0x21);
    le32(central, e.crc);
    le32(central, static_cast<std::uint32_t>(e.data.size()));
    le32(central, static_cast<std::uint32_t>(e.size));
    le16(central, static_cast<std::uint32_t>(e.name.size()));
    le16(central, static_cast<std::uint32_t>(e.extra.size()));
    // Comment length, starting disk and internal attributes are all zero.
    le16(central, 0);
    le16(central, 0);
    le16(central, 0);
    le32(central, e.external);
    le32(central, offsets.back());
    central += e.name;
    central += e.extra;
  }
  const auto cd_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  le32(out, 0x06054b50);
  // Both disk numbers are zero. The entry count is written twice, for this disk and in total, and
  // it includes entries that share data.
  le16(out, 0);
  le16(out, 0);
  le16(out, static_cast<std::uint32_t>(entries.size()));
  le16(out, static_cast<std::uint32_t>(entries.size()));
  le32(out, static_cast<std::uint32_t>(central.size()));
  le32(out, cd_offset);
  le16(out, static_cast<std::uint32_t>(comment.size()));
  return out + comment;
}

// Field data size is one version byte plus a 4-byte CRC plus the name. For example, a 2-byte UTF-8
// name gives 7.
std::string unicode_path_field(std::uint32_t crc, const std::string& utf8_name) {
  std::string out;
  le16(out, 0x7075);
  le16(out, static_cast<std::uint32_t>(5 + utf8_name.size()));
  out += '\x01'; // version
  le32(out, crc);
  return out + utf8_name;
}

std::string deflate_pack(const std::string& data) {
  z_stream z{};
  // Negative window bits select raw deflate without a zlib header or trailer, which is how zip
  // stores method 8.
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  // An output buffer of deflateBound bytes lets the single Z_FINISH call finish the stream.
  // total_out then gives the real length.
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::string zstd_pack(const std::string& data) {
  // ZSTD_compressBound sizes the buffer for the worst case. The result is one zstd frame at level
  // 3, trimmed to the count that ZSTD_compress returns.
  std::string out(ZSTD_compressBound(data.size()), '\0');
  const auto n = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
  out.resize(n);
  return out;
}

std::string xz_pack(const std::string& data) {
  std::string out(lzma_stream_buffer_bound(data.size()), '\0');
  std::size_t pos = 0;
  // Preset 6 with a CRC-64 check makes a complete .xz stream. The encoder advances `pos` past the
  // bytes it writes.
  lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, reinterpret_cast<const std::uint8_t*>(data.data()),
                          data.size(), reinterpret_cast<std::uint8_t*>(out.data()), &pos, out.size());
  out.resize(pos);
  return out;
}

std::string bzip2_pack(const std::string& data) {
  // The capacity is the input plus 1% plus 600 bytes, so 1000 input bytes give 1610. On return,
  // `size` holds the bytes written.
  auto size = static_cast<unsigned>(data.size() + data.size() / 100 + 600);
  std::string out(size, '\0');
  BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()),
                           static_cast<unsigned>(data.size()), 9, 0, 0);
  out.resize(size);
  return out;
}

std::string project_json(const std::vector<std::string>& dirs) {
  std::string list;
  for (const auto& d : dirs) {
    std::string escaped;
    for (char c : d) {
      if (static_cast<unsigned char>(c) < 0x20) {
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\u%04x", c);
        escaped += esc;
        continue;
      }
      if (c == '\\' || c == '"') escaped += '\\';
      escaped += c;
    }
    if (!list.empty()) list += ',';
    // Each dir becomes an object with group "" and name "r", and objects are joined by commas.
    list += R"({"group":"","name":"r","dir":")" + escaped + "\"}";
  }
  return R"({"name":"Demo","data":{"tree":{"a":[1,{"b":null}]},"preprocessor":{},"postprocessor":[)" + list +
         "]}}\n";
}

Result<std::string> import_archive(const std::string& archive_file, const std::string& destination_folder,
                                   const ImportOptions& options) {
  std::vector<std::string> skipped;
  // The list of skipped entries is thrown away.
  return archive::import_archive(archive_file, destination_folder, skipped, options);
}

testing::AssertionResult failed_with(const Result<std::string>& result, const std::string& context) {
  if (result.ok()) return testing::AssertionFailure() << "the import succeeded: " << result.value();
  const std::string& text = result.error();
  // A match is the context alone or the context followed by ": ". A longer name that only shares
  // the prefix, such as context + "x", fails.
  if (text == context || text.starts_with(context + ": ")) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "the import failed with " << text << ", not with " << context;
}

std::string cause_of(const Result<std::string>& result, const std::string& context) {
  // The code assumes the error begins with the context and ": ", and skips those two characters
  // without checking them.
  if (result.ok() || result.error().size() <= context.size()) return "";
  return result.error().substr(context.size() + 2);
}

} // namespace kv::archive::test
