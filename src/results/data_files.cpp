#include "results/data_files.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/regular_file.h"

namespace kv::results {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File open_for_reading(std::string_view path_text) {
  const int fd = open_regular(path_text);
  if (fd < 0) return nullptr;
  File file(::fdopen(fd, "rb"));
  if (!file) ::close(fd);
  return file;
}

} // namespace

bool read_file_bytes(std::string_view path_text, std::string& out) {
  out.clear();
  File file = open_for_reading(path_text);
  if (!file) return false;
  char buffer[8192];
  while (true) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
    out.append(buffer, got);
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

FloatFile::FloatFile(std::string_view path_text) : fd_(open_regular(path_text)) {}

FloatFile::~FloatFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t FloatFile::read(std::uint64_t first, std::size_t count, float* out) const {
  if (fd_ < 0) return 0;
  char* bytes = reinterpret_cast<char*>(out);
  const std::size_t wanted = count * 4;
  std::size_t got = 0;
  while (got < wanted) {
    const auto n = ::pread(fd_, bytes + got, wanted - got, static_cast<off_t>(first * 4 + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  const std::size_t values = got / 4;
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t i = 0; i < values; ++i) {
      std::uint32_t bits;
      std::memcpy(&bits, &out[i], 4);
      bits = (bits >> 24) | ((bits >> 8) & 0xff00u) | ((bits << 8) & 0xff0000u) | (bits << 24);
      std::memcpy(&out[i], &bits, 4);
    }
  }
  return values;
}

FloatData read_float_file(std::string_view path_text, std::uint64_t limit) {
  FloatData data;
  File file = open_for_reading(path_text);
  if (!file) return data;
  const auto length = static_cast<std::size_t>(std::min(limit, float_file_length(path_text)));
  data.values_ = std::make_unique_for_overwrite<float[]>(length);
  // Read straight into the values: one large read instead of many small copies.
  data.size_ = std::fread(data.values_.get(), 4, length, file.get());
  if constexpr (std::endian::native == std::endian::big) {
    for (std::size_t i = 0; i < data.size_; ++i) {
      std::uint32_t bits;
      std::memcpy(&bits, &data.values_[i], 4);
      bits = (bits >> 24) | ((bits >> 8) & 0xff00u) | ((bits << 8) & 0xff0000u) | (bits << 24);
      std::memcpy(&data.values_[i], &bits, 4);
    }
  }
  return data;
}

} // namespace kv::results
