#include "base/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/native_path.h"

namespace kv {

Result<UniqueFd> open_regular(std::string_view path_text) {
  const auto fail = [](std::string why) { return Failure{std::move(why)}; };
  const std::string path = native_path(path_text);
  // A look first, so that a device is not even opened; the check on the open descriptor
  // below is the one that counts, since the name may be pointed elsewhere in between.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return fail("not a regular file");
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return fail(std::strerror(errno));
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
    return fail(S_ISREG(info.st_mode) ? std::strerror(errno) : "not a regular file");
  // Reads of a regular file wait for the disk as usual.
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

std::string size_text(std::uint64_t bytes) {
  constexpr std::uint64_t kib = 1024, mib = kib * 1024, gib = mib * 1024;
  if (bytes >= gib && bytes % gib == 0) return std::to_string(bytes / gib) + " GiB";
  if (bytes >= mib && bytes % mib == 0) return std::to_string(bytes / mib) + " MiB";
  if (bytes >= kib && bytes % kib == 0) return std::to_string(bytes / kib) + " KiB";
  return std::to_string(bytes) + " bytes";
}

namespace {

// Reads from `offset` until the end of the file or until `limit` bytes are in `out`.
Result<> read_from(int fd, std::uint64_t offset, std::uint64_t limit, std::string& out) {
  out.clear();
  struct stat info {};
  // The size known now sets the first allocation; a file that grows is read on to the limit.
  std::uint64_t known = 0;
  if (::fstat(fd, &info) == 0 && info.st_size > 0 && std::uint64_t(info.st_size) > offset) {
    known = std::min<std::uint64_t>(limit, std::uint64_t(info.st_size) - offset);
    out.reserve(static_cast<std::size_t>(known));
  }
  // Each read asks for no more than the known size and one byte to see the end, and past it
  // for small pieces: the room of a read is zeroed first, and a whole chunk of it for a short
  // file costs more than reading the file.
  constexpr std::size_t chunk = 1 << 20;
  constexpr std::size_t past_known = 1 << 16;
  while (out.size() < limit) {
    const std::uint64_t hint = known == 0 ? chunk : out.size() < known ? known - out.size() + 1 : past_known;
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>({chunk, hint, limit - out.size()}));
    const std::size_t had = out.size();
    out.resize(had + want);
    const auto got = ::pread(fd, out.data() + had, want, static_cast<off_t>(offset + had));
    if (got < 0 && errno == EINTR) {
      out.resize(had);
      continue;
    }
    if (got < 0) {
      const int error = errno;
      out.clear();
      return Failure{std::strerror(error)};
    }
    out.resize(had + static_cast<std::size_t>(got));
    if (got == 0) break;
  }
  return Done{};
}

} // namespace

Result<std::string> read_regular_file(std::string_view path_text, std::uint64_t max_bytes) {
  auto file = open_regular(path_text);
  if (!file.ok()) return Failure{file.error()};
  const auto too_large = [max_bytes](std::uint64_t size) {
    return Failure{"the file holds more than " + size_text(max_bytes) + " (" + std::to_string(size) +
                   " bytes)"};
  };
  struct stat info {};
  if (::fstat(file.value().get(), &info) == 0 && std::uint64_t(info.st_size) > max_bytes)
    return too_large(std::uint64_t(info.st_size));
  std::string bytes;
  if (auto read = read_from(file.value().get(), 0, max_bytes + 1, bytes); !read.ok())
    return Failure{read.error()};
  if (bytes.size() > max_bytes) {
    const auto size = ::fstat(file.value().get(), &info) == 0 ? std::uint64_t(info.st_size) : bytes.size();
    return too_large(std::max<std::uint64_t>(size, bytes.size()));
  }
  return bytes;
}

Result<std::string> read_regular_tail(std::string_view path_text, std::uint64_t tail_bytes) {
  auto file = open_regular(path_text);
  if (!file.ok()) return Failure{file.error()};
  struct stat info {};
  if (::fstat(file.value().get(), &info) != 0) return Failure{std::strerror(errno)};
  const auto size = std::uint64_t(std::max<off_t>(info.st_size, 0));
  const std::uint64_t offset = size > tail_bytes ? size - tail_bytes : 0;
  std::string bytes;
  if (auto read = read_from(file.value().get(), offset, tail_bytes, bytes); !read.ok())
    return Failure{read.error()};
  return bytes;
}

Result<std::string> read_regular_tail_lines(std::string_view path_text, std::uint64_t tail_bytes) {
  // One byte more, to see whether the bytes begin at the start of a line.
  auto bytes = read_regular_tail(path_text, tail_bytes + 1);
  if (!bytes.ok() || bytes.value().size() <= tail_bytes) return bytes;
  std::string& text = bytes.value();
  const auto newline = text.find('\n');
  text.erase(0, newline == std::string::npos ? text.size() : newline + 1);
  return bytes;
}

} // namespace kv
