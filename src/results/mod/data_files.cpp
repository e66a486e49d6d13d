/*
 * Reads the results loader's files through stdio, after turning the backslashes of path texts into
 * slashes: a whole file as bytes, or up to a limit of little-endian 32-bit floats. Each file opens
 * in binary mode and is held by a unique_ptr whose deleter closes it on every return. On a
 * big-endian host each float's bytes are swapped after the read.
 */
#include "results/mod/data_files.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace kv::results {

namespace {

// unique_ptr calls this only for a non-null pointer, so a failed fopen is never passed to fclose.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File open_for_reading(std::string_view path_text) { return File(std::fopen(native_path(path_text).c_str(), "rb")); }

// Reverses the four bytes: 0x11223344 becomes 0x44332211.
std::uint32_t byte_swap(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xff00u) | ((v << 8) & 0xff0000u) | (v << 24);
}

} // namespace

std::string native_path(std::string_view path_text) {
  std::string out(path_text);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

bool read_file_bytes(std::string_view path_text, std::string& out) {
  out.clear();
  File file = open_for_reading(path_text);
  if (!file) return false;
  char buffer[8192];
  while (true) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
    out.append(buffer, got);
    // A short count means end of file or an error, and ferror tells which; a file of an exact
    // multiple of 8192 bytes ends on a final read of 0.
    if (got < sizeof buffer) return !std::ferror(file.get());
  }
}

std::uint64_t float_file_length(std::string_view path_text) {
  std::error_code error;
  const std::filesystem::path path(native_path(path_text));
  if (!std::filesystem::is_regular_file(path, error)) return 0;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return 0;
  return static_cast<std::uint64_t>(size) / 4;
}

std::vector<float> read_float_file(std::string_view path_text, std::uint64_t limit) {
  std::vector<float> values;
  File file = open_for_reading(path_text);
  if (!file) return values;
  const std::uint64_t length = std::min(limit, float_file_length(path_text));
  values.resize(static_cast<std::size_t>(length));
  // Read straight into the values: one large read instead of many small copies.
  const std::size_t got = std::fread(values.data(), 4, values.size(), file.get());
  // fread counts whole 4-byte items, so a trailing part of a value is dropped and room the read
  // did not fill is trimmed.
  values.resize(got);
  // Compiled only for big-endian hosts; memcpy carries the float's bits to and from an integer for
  // the swap.
  if constexpr (std::endian::native == std::endian::big) {
    for (float& v : values) {
      std::uint32_t bits;
      std::memcpy(&bits, &v, 4);
      bits = byte_swap(bits);
      std::memcpy(&v, &bits, 4);
    }
  }
  return values;
}

} // namespace kv::results
