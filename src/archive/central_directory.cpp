#include "archive/central_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "base/byte_order.h"

namespace kv::archive {

namespace {

constexpr std::uint32_t end_signature = 0x06054b50, zip64_end_signature = 0x06064b50,
                        zip64_locator_signature = 0x07064b50, central_signature = 0x02014b50,
                        local_signature = 0x04034b50;
constexpr std::size_t end_size = 22, locator_size = 20, zip64_end_size = 56, central_size = 46,
                      local_size = 30;
constexpr std::uint32_t all_ones = 0xFFFFFFFFu;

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
    const auto id = read_le(extra + i, 2);
    const auto size = static_cast<std::size_t>(read_le(extra + i + 2, 2));
    const unsigned char* data = extra + i + 4;
    if (i + 4 + size > length) return true; // a torn field list: nothing more to take
    if (id == 0x0001) {
      std::size_t at = 0;
      auto take = [&](std::uint64_t& value) {
        if (at + 8 > size) return false;
        value = read_le(data + at, 8);
        at += 8;
        return true;
      };
      if (uncompressed32 == all_ones && !take(r.uncompressed_size)) return false;
      if (compressed32 == all_ones && !take(r.compressed_size)) return false;
      if (offset32 == all_ones) {
        // Where the offset is stored, counted from the record's extra field.
        r.offset_at = i + 4 + at;
        r.offset_width = 8;
        if (!take(r.header_offset)) return false;
      }
      return true;
    }
    i += 4 + size;
  }
  return uncompressed32 != all_ones && compressed32 != all_ones && offset32 != all_ones;
}

struct EndRecord {
  std::uint64_t count, size, offset;
};

// The end record whose signature is at `end` (`left` bytes of the file from there, at file
// offset `end_offset`), when its comment fits and it describes a directory that lies before
// it and begins with a directory record (or holds none); else fails with the cause.
Result<EndRecord> end_record_at(int fd, const unsigned char* end, std::size_t left,
                                std::uint64_t end_offset) {
  if (end_size + read_le(end + 20, 2) > left) return Failure{"no end of central directory record"};
  EndRecord r{read_le(end + 10, 2), read_le(end + 12, 4), read_le(end + 16, 4)};
  std::uint64_t limit = end_offset;
  unsigned char locator[locator_size];
  if (end_offset >= locator_size && read_at(fd, end_offset - locator_size, locator, locator_size) &&
      read_le(locator, 4) == zip64_locator_signature) {
    unsigned char record[zip64_end_size];
    const std::uint64_t at = read_le(locator + 8, 8);
    if (at > end_offset - locator_size || end_offset - locator_size - at < zip64_end_size ||
        !read_at(fd, at, record, zip64_end_size) || read_le(record, 4) != zip64_end_signature) {
      return Failure{"a damaged Zip64 end of central directory record"};
    }
    r = {read_le(record + 32, 8), read_le(record + 40, 8), read_le(record + 48, 8)};
    limit = at;
  }
  if (r.offset > limit || r.size > limit - r.offset)
    return Failure{"the central directory lies outside the archive"};
  // Every record takes at least its fixed part: a count beyond that is a lie.
  if (r.count > r.size / central_size)
    return Failure{"the central directory is shorter than its entry count"};
  unsigned char first[4];
  if (r.count > 0 && (!read_at(fd, r.offset, first, 4) || read_le(first, 4) != central_signature))
    return Failure{"central directory record 0 is damaged"};
  return r;
}

// A file made of one entry's local header and data, read where they lie in the archive, and
// a directory of that entry's record behind them.
struct SingleEntry {
  int fd;
  std::uint64_t start; // of the local header in the archive
  std::uint64_t span;  // local header and data
  std::string tail;    // the directory and its end records
  std::uint64_t pos = 0;
  zip_error_t error;

  std::uint64_t size() const { return span + tail.size(); }

  zip_int64_t call(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
      pos = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const auto n = std::min<std::uint64_t>(len, size() - pos);
      if (n == 0) return 0;
      if (pos >= span) {
        std::memcpy(data, tail.data() + (pos - span), n);
        pos += n;
        return static_cast<zip_int64_t>(n);
      }
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(n, span - pos));
      const auto got = ::pread(fd, data, want, static_cast<off_t>(start + pos));
      if (got <= 0) {
        zip_error_set(&error, got < 0 ? ZIP_ER_READ : ZIP_ER_EOF, got < 0 ? errno : 0);
        return -1;
      }
      pos += static_cast<std::uint64_t>(got);
      return got;
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &error);
      if (!st) return -1;
      zip_stat_init(st);
      st->size = size();
      st->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&error, data, len);
    case ZIP_SOURCE_SEEK: {
      const auto to = zip_source_seek_compute_offset(pos, size(), data, len, &error);
      if (to < 0) return -1;
      pos = static_cast<std::uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(pos);
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_SEEKABLE;
    case ZIP_SOURCE_FREE:
      zip_error_fini(&error);
      delete this;
      return 0;
    default:
      zip_error_set(&error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
    }
  }
  static zip_int64_t callback(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    return static_cast<SingleEntry*>(self)->call(data, len, cmd);
  }
};

// The local header's values of an entry, Zip64 ones resolved: its 32-bit sizes with all ones
// are in the Zip64 field, which a local header gives with both sizes.
struct LocalHeader {
  std::string name;
  std::uint16_t flags, method;
  std::uint32_t crc;
  std::uint64_t compressed, uncompressed;
  std::uint64_t data; // where its data starts
};

// The local header at the record's offset; nothing when none can be read there (the entry is
// then left to fail when it is opened), a failure when one can and it contradicts itself.
Result<std::optional<LocalHeader>> read_local(int fd, const DirectoryRecord& r) {
  // One read for the header, its name and a short extra field; more only when needed.
  std::string buffer(local_size + r.raw_name.size() + 32, '\0');
  const auto got = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(r.header_offset));
  if (got < static_cast<ssize_t>(local_size)) return std::optional<LocalHeader>();
  const auto* h = reinterpret_cast<const unsigned char*>(buffer.data());
  if (read_le(h, 4) != local_signature) return std::optional<LocalHeader>();
  LocalHeader l;
  l.flags = static_cast<std::uint16_t>(read_le(h + 6, 2));
  l.method = static_cast<std::uint16_t>(read_le(h + 8, 2));
  l.crc = static_cast<std::uint32_t>(read_le(h + 14, 4));
  const auto compressed32 = static_cast<std::uint32_t>(read_le(h + 18, 4));
  const auto uncompressed32 = static_cast<std::uint32_t>(read_le(h + 22, 4));
  const auto name_length = static_cast<std::size_t>(read_le(h + 26, 2));
  const auto extra_length = static_cast<std::size_t>(read_le(h + 28, 2));
  l.compressed = compressed32;
  l.uncompressed = uncompressed32;
  l.data = r.header_offset + local_size + name_length + extra_length;
  const std::size_t whole = local_size + name_length + extra_length;
  if (static_cast<std::size_t>(got) < whole) {
    buffer.resize(whole);
    if (!read_at(fd, r.header_offset, buffer.data(), whole))
      return Failure{"its local header runs past the end of the archive"};
    h = reinterpret_cast<const unsigned char*>(buffer.data());
  }
  l.name.assign(buffer.data() + local_size, name_length);
  if (compressed32 == all_ones || uncompressed32 == all_ones) {
    const unsigned char* extra = h + local_size + name_length;
    bool found = false;
    for (std::size_t i = 0; i + 4 <= extra_length && !found;) {
      const auto size = static_cast<std::size_t>(read_le(extra + i + 2, 2));
      if (i + 4 + size > extra_length) break;
      if (read_le(extra + i, 2) == 0x0001) {
        found = true;
        const unsigned char* v = extra + i + 4;
        if (size >= 16) {
          if (uncompressed32 == all_ones) l.uncompressed = read_le(v, 8);
          if (compressed32 == all_ones) l.compressed = read_le(v + 8, 8);
        } else if (size >= 8 && (uncompressed32 == all_ones) != (compressed32 == all_ones)) {
          (uncompressed32 == all_ones ? l.uncompressed : l.compressed) = read_le(v, 8);
        } else {
          found = false;
          break;
        }
      }
      i += 4 + size;
    }
    // With a data descriptor the sizes follow the data: a header that only marks them as
    // Zip64 ones says nothing about them.
    if (!found && (l.flags & 0x0008) != 0) {
      if (uncompressed32 == all_ones) l.uncompressed = 0;
      if (compressed32 == all_ones) l.compressed = 0;
    } else if (!found) {
      return Failure{"its local header lacks its Zip64 sizes"};
    }
  }
  return std::optional<LocalHeader>(std::move(l));
}

// Why entry `index`'s local header contradicts its record; empty when it does not.
std::string contradiction(std::size_t index, const DirectoryRecord& r, const LocalHeader& l) {
  const std::string entry = "entry " + std::to_string(index) + "'s local header ";
  if (l.name != r.raw_name) return entry + "gives another name than the central directory";
  if (l.method != r.method) return entry + "gives another compression method than the central directory";
  if (l.flags != r.flags) return entry + "gives other flags than the central directory";
  // With a data descriptor (bit 3) the values follow the data, and the header may hold zeros.
  const bool described = (r.flags & 0x0008) != 0;
  const auto agrees = [&](std::uint64_t local, std::uint64_t central) {
    return local == central || (described && local == 0);
  };
  if (!agrees(l.compressed, r.compressed_size) || !agrees(l.uncompressed, r.uncompressed_size))
    return entry + "gives other sizes than the central directory";
  if (!agrees(l.crc, r.crc)) return entry + "gives another CRC-32 than the central directory";
  return {};
}

} // namespace

Result<CentralDirectory> read_central_directory(int fd) {
  CentralDirectory out;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Failure{"the archive cannot be examined"};
  const auto file_size = static_cast<std::uint64_t>(st.st_size);
  if (file_size < end_size) return Failure{"too short for a zip archive"};

  // The end record lies in the last 64 KiB + 22 bytes (its comment is at most 65,535 bytes).
  // A comment may hold a second end record of a directory of its own: every place that
  // holds the end record's signature is tried, and more than one that describes a readable
  // directory is a contradiction, whichever of them another reader would pick.
  const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, 0xFFFF + end_size);
  std::string tail(static_cast<std::size_t>(tail_size), '\0');
  const std::uint64_t tail_start = file_size - tail_size;
  if (!read_at(fd, tail_start, tail.data(), tail.size())) return Failure{"the archive cannot be read"};
  const auto* t = reinterpret_cast<const unsigned char*>(tail.data());
  std::optional<EndRecord> found;
  std::string first_cause;
  for (std::size_t i = tail.size() - end_size + 1; i-- > 0;) {
    if (read_le(t + i, 4) != end_signature) continue;
    auto end = end_record_at(fd, t + i, tail.size() - i, tail_start + i);
    if (!end.ok()) {
      if (first_cause.empty()) first_cause = end.error();
      continue;
    }
    if (found) return Failure{"the archive holds more than one end of central directory record"};
    found = end.value();
  }
  if (!found)
    return Failure{first_cause.empty() ? std::string("no end of central directory record") : first_cause};
  const auto [count, size, offset] = *found;

  out.bytes.assign(static_cast<std::size_t>(size), '\0');
  std::string& directory = out.bytes;
  if (!read_at(fd, offset, directory.data(), directory.size()))
    return Failure{"the central directory cannot be read"};
  const auto* d = reinterpret_cast<const unsigned char*>(directory.data());
  out.offset = offset;
  out.records.reserve(static_cast<std::size_t>(count));
  std::size_t at = 0;
  for (std::uint64_t n = 0; n < count; ++n) {
    if (at + central_size > directory.size() || read_le(d + at, 4) != central_signature)
      return Failure{"central directory record " + std::to_string(n) + " is damaged"};
    const unsigned char* c = d + at;
    const auto name_length = static_cast<std::size_t>(read_le(c + 28, 2));
    const auto extra_length = static_cast<std::size_t>(read_le(c + 30, 2));
    const auto comment_length = static_cast<std::size_t>(read_le(c + 32, 2));
    if (at + central_size + name_length + extra_length + comment_length > directory.size())
      return Failure{"central directory record " + std::to_string(n) + " runs past the directory"};
    DirectoryRecord r;
    r.flags = static_cast<std::uint16_t>(read_le(c + 8, 2));
    r.method = static_cast<std::uint16_t>(read_le(c + 10, 2));
    r.crc = static_cast<std::uint32_t>(read_le(c + 16, 4));
    const auto compressed32 = static_cast<std::uint32_t>(read_le(c + 20, 4));
    const auto uncompressed32 = static_cast<std::uint32_t>(read_le(c + 24, 4));
    const auto offset32 = static_cast<std::uint32_t>(read_le(c + 42, 4));
    r.compressed_size = compressed32;
    r.uncompressed_size = uncompressed32;
    r.header_offset = offset32;
    r.raw_name.assign(reinterpret_cast<const char*>(c + central_size), name_length);
    r.record_at = at;
    r.record_size = central_size + name_length + extra_length + comment_length;
    r.offset_at = 42;
    const std::size_t extra_at = central_size + name_length;
    if (!apply_zip64_extra(c + extra_at, extra_length, uncompressed32, compressed32, offset32, r))
      return Failure{"central directory record " + std::to_string(n) + " lacks its Zip64 values"};
    if (r.offset_width == 8) r.offset_at += extra_at;
    for (std::size_t k = 0; k + 4 <= extra_length; k += 4 + read_le(c + extra_at + k + 2, 2))
      if (read_le(c + extra_at + k, 2) == 0x7075) r.unicode_path = true;
    out.records.push_back(std::move(r));
    at += central_size + name_length + extra_length + comment_length;
  }
  return out;
}

Result<> check_entries(int fd, const CentralDirectory& directory) {
  struct Span {
    std::uint64_t begin, end;
    std::size_t index;
  };
  std::vector<Span> spans;
  spans.reserve(directory.records.size());
  for (std::size_t i = 0; i < directory.records.size(); ++i) {
    const auto& r = directory.records[i];
    const auto read = read_local(fd, r);
    if (!read.ok()) return Failure{"entry " + std::to_string(i) + ": " + read.error()};
    const auto& local = read.value();
    if (!local) continue;
    if (auto why = contradiction(i, r, *local); !why.empty()) return Failure{why};
    const std::uint64_t data = local->data;
    if (r.compressed_size > UINT64_MAX - data)
      return Failure{"entry " + std::to_string(i) + " ends past any file"};
    spans.push_back({r.header_offset, data + r.compressed_size, i});
  }
  std::sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.begin < b.begin; });
  for (std::size_t k = 0; k < spans.size(); ++k) {
    if (spans[k].end > directory.offset)
      return Failure{"entry " + std::to_string(spans[k].index) + " reaches into the central directory"};
    if (k > 0 && spans[k].begin < spans[k - 1].end) {
      const auto a = std::min(spans[k - 1].index, spans[k].index),
                 b = std::max(spans[k - 1].index, spans[k].index);
      return Failure{"entries " + std::to_string(a) + " and " + std::to_string(b) + " share data"};
    }
  }
  return Done{};
}

zip_source_t* single_entry_source(int fd, const CentralDirectory& directory, std::size_t index) {
  const auto& r = directory.records.at(index);
  unsigned char local[local_size];
  if (!read_at(fd, r.header_offset, local, local_size)) return nullptr;
  const std::uint64_t header = local_size + read_le(local + 26, 2) + read_le(local + 28, 2);
  if (r.compressed_size > UINT64_MAX - header) return nullptr;

  auto* entry = new SingleEntry{fd, r.header_offset, header + r.compressed_size, {}, 0, {}};
  zip_error_init(&entry->error);
  // The record as read, its local header now at the start of this file.
  std::string& tail = entry->tail;
  tail.assign(directory.bytes, r.record_at, r.record_size);
  for (std::size_t k = 0; k < r.offset_width; ++k)
    tail[r.offset_at + k] = '\0';
  const std::uint64_t directory_at = entry->span;
  const bool zip64 = directory_at >= all_ones;
  if (zip64) {
    append_le(tail, zip64_end_signature, 4);
    append_le(tail, zip64_end_size - 12, 8);
    append_le(tail, 45, 2); // version made by
    append_le(tail, 45, 2); // version needed
    append_le(tail, 0, 4);
    append_le(tail, 0, 4);
    append_le(tail, 1, 8);
    append_le(tail, 1, 8);
    append_le(tail, r.record_size, 8);
    append_le(tail, directory_at, 8);
    append_le(tail, zip64_locator_signature, 4);
    append_le(tail, 0, 4);
    append_le(tail, directory_at + r.record_size, 8);
    append_le(tail, 1, 4);
  }
  append_le(tail, end_signature, 4);
  append_le(tail, 0, 4); // disk numbers
  append_le(tail, 1, 2);
  append_le(tail, 1, 2);
  append_le(tail, r.record_size, 4);
  append_le(tail, zip64 ? all_ones : directory_at, 4);
  append_le(tail, 0, 2);

  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(&SingleEntry::callback, entry, &error);
  zip_error_fini(&error);
  if (!source) {
    zip_error_fini(&entry->error);
    delete entry;
  }
  return source;
}

} // namespace kv::archive
