/*
 * Reads the results loader's files through descriptors from `open_regular`: a whole file as bytes,
 * or little-endian 32-bit floats, either from the start or by value index. `FloatFile::read` uses
 * pread, which leaves the descriptor's position alone, so one open file serves several threads.
 * `read_float_file` sizes its storage by the smaller of the limit and the file's whole-value
 * length, then fills it with one `FloatFile::read` from index 0.
 */
#include "results/data_files.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <system_error>

#include "base/byte_order.h"
#include "base/regular_file.h"

namespace kv::results {

bool read_file_bytes(std::string_view path_text, std::string& out) {
  out.clear();
  auto file = open_regular(path_text);
  if (!file.ok()) return false;
  char buffer[8192];
  for (;;) {
    const auto got = ::read(file.value().get(), buffer, sizeof buffer);
    // A read cut short by a signal is retried; any other error fails, leaving `out` with the bytes
    // appended so far.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    out.append(buffer, static_cast<std::size_t>(got));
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

FloatFile::FloatFile(std::string_view path_text) {
  if (auto file = open_regular(path_text); file.ok()) fd_ = std::move(file.value());
}

std::size_t FloatFile::read(std::uint64_t first, std::size_t count, float* out) const {
  if (!is_open()) return 0;
  char* bytes = reinterpret_cast<char*>(out);
  const std::size_t wanted = count * 4;
  std::size_t got = 0;
  while (got < wanted) {
    // Byte offset first * 4 + got: with first 10 and 8 bytes already read, this read starts at
    // byte 48.
    const auto n = ::pread(fd_.get(), bytes + got, wanted - got, static_cast<off_t>(first * 4 + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // A trailing part of a value is not counted: 10 bytes give 2 values.
  const std::size_t values = got / 4;
  from_little_endian({out, values});
  return values;
}

FloatData read_float_file(std::string_view path_text, std::uint64_t limit) {
  FloatData data;
  const FloatFile file(path_text);
  if (!file.is_open()) return data;
  const auto length = static_cast<std::size_t>(std::min(limit, float_file_length(path_text)));
  // Uninitialised storage; `size_` takes only the count the read filled, so unfilled values are
  // never reached through the accessors.
  data.values_ = std::make_unique_for_overwrite<float[]>(length);
  // Read straight into the values: one large read instead of many small copies.
  data.size_ = file.read(0, length, data.values_.get());
  return data;
}

} // namespace kv::results
