#include "archive/central_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace kv::archive {

namespace {

constexpr std::uint32_t end_signature = 0x06054b50, zip64_end_signature = 0x06064b50,
                        zip64_locator_signature = 0x07064b50, central_signature = 0x02014b50,
                        local_signature = 0x04034b50;
constexpr std::size_t end_size = 22, locator_size = 20, zip64_end_size = 56, central_size = 46,
                      local_size = 30;
constexpr std::uint32_t all_ones = 0xFFFFFFFFu;

std::uint64_t le(const unsigned char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i)
    v = (v << 8) | p[i];
  return v;
}

bool read_at(int fd, std::uint64_t offset, void* out, std::size_t size) {
  auto* p = static_cast<char*>(out);
  while (size > 0) {
    const auto n = ::pread(fd, p, size, static_cast<off_t>(offset));
    if (n <= 0) return false;
    p += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The Zip64 extended information field of a central record: the values whose 32-bit fields
// hold all ones, in the order uncompressed size, compressed size, local header offset.
bool apply_zip64_extra(const unsigned char* extra, std::size_t length, std::uint32_t uncompressed32,
                       std::uint32_t compressed32, std::uint32_t offset32, DirectoryRecord& r) {
  for (std::size_t i = 0; i + 4 <= length;) {
    const auto id = le(extra + i, 2);
    const auto size = static_cast<std::size_t>(le(extra + i + 2, 2));
    const unsigned char* data = extra + i + 4;
    if (i + 4 + size > length) return true; // a torn field list: nothing more to take
    if (id == 0x0001) {
      std::size_t at = 0;
      auto take = [&](std::uint64_t& value) {
        if (at + 8 > size) return false;
        value = le(data + at, 8);
        at += 8;
        return true;
      };
      if (uncompressed32 == all_ones && !take(r.uncompressed_size)) return false;
      if (compressed32 == all_ones && !take(r.compressed_size)) return false;
      if (offset32 == all_ones && !take(r.header_offset)) return false;
      return true;
    }
    i += 4 + size;
  }
  return uncompressed32 != all_ones && compressed32 != all_ones && offset32 != all_ones;
}

} // namespace

std::string read_central_directory(int fd, CentralDirectory& out) {
  out = {};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return "the archive cannot be examined";
  const auto file_size = static_cast<std::uint64_t>(st.st_size);
  if (file_size < end_size) return "too short for a zip archive";

  // The end record lies in the last 64 KiB + 22 bytes (its comment is at most 65,535 bytes).
  const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, 0xFFFF + end_size);
  std::string tail(static_cast<std::size_t>(tail_size), '\0');
  const std::uint64_t tail_start = file_size - tail_size;
  if (!read_at(fd, tail_start, tail.data(), tail.size())) return "the archive cannot be read";
  const auto* t = reinterpret_cast<const unsigned char*>(tail.data());
  std::size_t end_at = std::string::npos;
  for (std::size_t i = tail.size() - end_size + 1; i-- > 0;) {
    if (le(t + i, 4) != end_signature) continue;
    if (i + end_size + le(t + i + 20, 2) > tail.size()) continue;
    end_at = i;
    break;
  }
  if (end_at == std::string::npos) return "no end of central directory record";
  const unsigned char* end = t + end_at;
  const std::uint64_t end_offset = tail_start + end_at;
  std::uint64_t count = le(end + 10, 2);
  std::uint64_t size = le(end + 12, 4);
  std::uint64_t offset = le(end + 16, 4);

  unsigned char locator[locator_size];
  if (end_offset >= locator_size && read_at(fd, end_offset - locator_size, locator, locator_size) &&
      le(locator, 4) == zip64_locator_signature) {
    unsigned char record[zip64_end_size];
    const std::uint64_t at = le(locator + 8, 8);
    if (at > end_offset - locator_size || !read_at(fd, at, record, zip64_end_size) ||
        le(record, 4) != zip64_end_signature)
      return "a damaged Zip64 end of central directory record";
    count = le(record + 32, 8);
    size = le(record + 40, 8);
    offset = le(record + 48, 8);
  }
  if (offset > end_offset || size > end_offset - offset)
    return "the central directory lies outside the archive";
  // Every record takes at least its fixed part: a count beyond that is a lie.
  if (count > size / central_size) return "the central directory is shorter than its entry count";

  std::string directory(static_cast<std::size_t>(size), '\0');
  if (!read_at(fd, offset, directory.data(), directory.size())) return "the central directory cannot be read";
  const auto* d = reinterpret_cast<const unsigned char*>(directory.data());
  out.offset = offset;
  out.records.reserve(static_cast<std::size_t>(count));
  std::size_t at = 0;
  for (std::uint64_t n = 0; n < count; ++n) {
    if (at + central_size > directory.size() || le(d + at, 4) != central_signature)
      return "central directory record " + std::to_string(n) + " is damaged";
    const unsigned char* c = d + at;
    const auto name_length = static_cast<std::size_t>(le(c + 28, 2));
    const auto extra_length = static_cast<std::size_t>(le(c + 30, 2));
    const auto comment_length = static_cast<std::size_t>(le(c + 32, 2));
    if (at + central_size + name_length + extra_length + comment_length > directory.size())
      return "central directory record " + std::to_string(n) + " runs past the directory";
    DirectoryRecord r;
    r.flags = static_cast<std::uint16_t>(le(c + 8, 2));
    r.method = static_cast<std::uint16_t>(le(c + 10, 2));
    r.crc = static_cast<std::uint32_t>(le(c + 16, 4));
    const auto compressed32 = static_cast<std::uint32_t>(le(c + 20, 4));
    const auto uncompressed32 = static_cast<std::uint32_t>(le(c + 24, 4));
    const auto offset32 = static_cast<std::uint32_t>(le(c + 42, 4));
    r.compressed_size = compressed32;
    r.uncompressed_size = uncompressed32;
    r.header_offset = offset32;
    r.raw_name.assign(reinterpret_cast<const char*>(c + central_size), name_length);
    if (!apply_zip64_extra(c + central_size + name_length, extra_length, uncompressed32, compressed32,
                           offset32, r))
      return "central directory record " + std::to_string(n) + " lacks its Zip64 values";
    out.records.push_back(std::move(r));
    at += central_size + name_length + extra_length + comment_length;
  }
  return {};
}

std::string check_entries_apart(int fd, const CentralDirectory& directory) {
  struct Span {
    std::uint64_t begin, end;
    std::size_t index;
  };
  std::vector<Span> spans;
  spans.reserve(directory.records.size());
  for (std::size_t i = 0; i < directory.records.size(); ++i) {
    const auto& r = directory.records[i];
    unsigned char local[local_size];
    if (!read_at(fd, r.header_offset, local, local_size) || le(local, 4) != local_signature) continue;
    const std::uint64_t data = r.header_offset + local_size + le(local + 26, 2) + le(local + 28, 2);
    if (r.compressed_size > UINT64_MAX - data) return "entry " + std::to_string(i) + " ends past any file";
    spans.push_back({r.header_offset, data + r.compressed_size, i});
  }
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
  for (std::size_t k = 0; k < spans.size(); ++k) {
    if (spans[k].end > directory.offset)
      return "entry " + std::to_string(spans[k].index) + " reaches into the central directory";
    if (k > 0 && spans[k].begin < spans[k - 1].end) {
      const auto a = std::min(spans[k - 1].index, spans[k].index),
                 b = std::max(spans[k - 1].index, spans[k].index);
      return "entries " + std::to_string(a) + " and " + std::to_string(b) + " share data";
    }
  }
  return {};
}

} // namespace kv::archive
