/*
 * Writes a Zip archive to a file descriptor through a 1 MiB buffer whose first byte sits at file
 * offset flushed_. Each entry's local header goes out with a zero CRC and zero sizes, its data
 * follows, and fill_in_local_header writes the real values back in place once the entry ends.
 * Method 12 data is cut into blocks, which are compressed either at once or on a worker pool. With
 * a pool, headers, blocks and entry ends wait in steps_, and drain writes them strictly in order.
 * finish ends the open entry and appends the central directory built from entries_.
 */
#include "archive/zip_writer.h"

#include "archive/zip64.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "base/byte_order.h"
#include "base/files.h"
#include "base/workers.h"

namespace kv::archive {

namespace {

constexpr std::size_t buffer_size = 1 << 20;
constexpr std::uint32_t u32_limit = 0xFFFFFFFFu;

bool has_non_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  return false;
}

} // namespace

void dos_date_time(std::int64_t unix_seconds, std::uint16_t& date, std::uint16_t& time) {
  // Invalid or out-of-range times keep these defaults: 0x21 is day 1, month 1 of 1980 ((0 << 9) |
  // (1 << 5) | 1), at 00:00:00.
  date = 0x21;
  time = 0;
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  if (!gmtime_r(&t, &tm)) return;
  const int year = tm.tm_year + 1900;
  // The year has seven bits counted from 1980, so 2107 is the last year that fits.
  if (year < 1980 || year > 2107) return;
  date = static_cast<std::uint16_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
  time = static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
}

ZipWriter::ZipWriter(int fd, std::uint64_t start, unsigned workers)
    : fd_(fd), buffer_(buffer_size), flushed_(start) {
  // With 0 or 1 workers no pool is made, and blocks are compressed inline. With 4 workers, drain
  // waits on the oldest block once more than 10 are waiting.
  if (workers > 1) {
    pool_ = std::make_unique<WorkerPool>(workers);
    block_bound_ = 2 * static_cast<std::size_t>(workers) + 2;
  }
}

ZipWriter::~ZipWriter() {
  if (!finished_) {
    const auto finished = finish();
    if (!finished.ok())
      std::fprintf(stderr, "Failed to complete zip archive: %s\n", finished.error().c_str());
  }
}

bool ZipWriter::flush() {
  if (buffered_ == 0) return true;
  // A failed write leaves the buffer and flushed_ unchanged and returns what note_io_error
  // decides.
  if (auto written = write_all_at(fd_, std::string_view(buffer_.data(), buffered_), flushed_); !written.ok())
    return note_io_error(written.error());
  flushed_ += buffered_;
  buffered_ = 0;
  return true;
}

bool ZipWriter::put(const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // Flushes only when the buffer is full, so a large write passes through in 1 MiB pieces.
    if (buffered_ == buffer_.size() && !flush()) return false;
    const std::size_t n = std::min(size, buffer_.size() - buffered_);
    std::memcpy(buffer_.data() + buffered_, p, n);
    buffered_ += n;
    p += n;
    size -= n;
  }
  return true;
}

Result<> ZipWriter::begin_entry(std::string name, const EntryOptions& options, bool folder,
                                std::uint64_t expected_size) {
  if (finished_) return Failure{"invalid Zip archive: the archive is already finished"};
  if (!failed_.empty()) return Failure{failed_};
  // An open entry is ended first; only then is the new name checked against the names of all
  // earlier entries.
  if (auto error = finish_open_entry(); !error.ok()) return error;
  if (names_.contains(name)) return Failure{"invalid Zip archive: Duplicate filename: " + name};

  CentralEntry e{};
  e.folder = folder;
  e.version = folder ? 20 : 46;
  e.flags = has_non_ascii(name) ? 0x0800 : 0;
  e.method = folder ? 0 : options.method;
  e.time = options.dos_time;
  e.date = options.dos_date;
  // Unix type bits (directory or regular file) plus the permission bits of options.mode; they end
  // up in the upper half of the external attributes.
  e.mode = (folder ? 0040000u : 0100000u) | (options.mode & 07777u);
  // Room for the Zip64 field is decided now, from the expected size, because the header goes out
  // before the real sizes are known.
  e.local_zip64 = !folder && zip64::may_need_zip64(expected_size);

  std::string header;
  header.reserve(30 + name.size());
  append_le32(header, 0x04034b50);
  append_le16(header, e.version);
  append_le16(header, e.flags);
  append_le16(header, e.method);
  append_le16(header, e.time);
  append_le16(header, e.date);
  append_le32(header, 0); // CRC-32 and sizes, back-filled when the entry ends
  append_le32(header, 0);
  append_le32(header, 0);
  append_le16(header, static_cast<std::uint16_t>(name.size()));
  append_le16(header, e.local_zip64 ? zip64::local_field_size : 0);
  header += name;
  if (e.local_zip64) header += zip64::local_field(0, 0); // filled in when the entry ends
  // The length is tested after the header is built; an oversized name leaves nothing written or
  // recorded.
  if (name.size() > 0xFFFF) return Failure{"invalid Zip archive: Filename too long"};
  if (parallel()) {
    // The header goes out, and the entry's offset is known, once everything before it is
    // written.
    e.name = std::move(name);
    names_.insert(e.name);
    entries_.push_back(std::move(e));
    // The header waits behind the earlier entries' steps; its offset and data_start_ are set when
    // run_step writes it.
    steps_.push_back(Step{Step::Header, entries_.size() - 1, std::move(header), {}});
    if (!folder) {
      open_ = true;
      if (options.method == 12) cutter_.emplace();
    }
    return drain(false);
  }
  e.offset = flushed_ + buffered_;
  if (!put(header.data(), header.size())) return Failure{"i/o error"};

  e.name = std::move(name);
  names_.insert(e.name);
  entries_.push_back(std::move(e));
  // emitted_ counts the entries whose headers are in the output; fail uses it to decide whether
  // dropped entries must be cut from the file.
  emitted_ = entries_.size();
  if (!folder) {
    open_ = true;
    data_start_ = flushed_ + buffered_;
    if (options.method == 12) {
      cutter_.emplace();
      joined_.clear();
      // The joiner writes into joined_; whatever it produces on creation is put right after the
      // header, ahead of any block.
      joiner_.emplace(joined_);
      if (!put_joined()) return Failure{"i/o error"};
    }
  }
  return Done{};
}

Result<> ZipWriter::start_file(std::string_view name, const EntryOptions& options,
                               std::uint64_t expected_size) {
  return begin_entry(std::string(name), options, false, expected_size);
}

Result<> ZipWriter::add_folder(std::string_view name, const EntryOptions& options) {
  std::string n(name);
  if (n.empty() || (n.back() != '/' && n.back() != '\\')) n += '/';
  return begin_entry(std::move(n), options, true, 0);
}

Result<> ZipWriter::write(const void* data, std::size_t size) {
  if (!failed_.empty()) return Failure{failed_};
  if (!open_) return Failure{"invalid Zip archive: no file entry is open"};
  auto& e = entries_.back();
  // Written as a subtraction so that the running total plus size cannot overflow; an entry that
  // would pass max_entry_size is dropped.
  if (size > max_entry_size - e.uncompressed) {
    abort_file();
    return Failure{too_large_text};
  }
  const char* p = static_cast<const char*>(data);
  std::size_t left = size;
  while (left > 0) {
    // bzip2 counts its input in unsigned ints: feed it in slices.
    const std::size_t slice = std::min<std::size_t>(left, 1u << 30);
    // Blocks have their CRC-32 taken where they are compressed, and joined in order.
    if (!cutter_)
      e.crc = static_cast<std::uint32_t>(crc32_z(e.crc, reinterpret_cast<const Bytef*>(p), slice));
    if (cutter_) {
      std::vector<bzip2::CodedBlock> full;
      cutter_->feed(reinterpret_cast<const unsigned char*>(p), slice, full);
      for (auto& block : full)
        if (!submit_block(std::move(block))) return Failure{"i/o error"};
    } else if (parallel()) {
      // Stored data with a pool is written directly, so every queued step must be out first,
      // including earlier headers and blocks.
      if (auto error = drain(true); !error.ok()) return error;
      if (!put(p, slice)) {
        fail("i/o error", entries_.size() - 1);
        return Failure{failed_};
      }
    } else if (!put(p, slice)) {
      return Failure{"i/o error"};
    }
    p += slice;
    left -= slice;
  }
  e.uncompressed += size;
  if (parallel()) return drain(false); // the compressed size is tested when the entry ends
  // An entry with no Zip64 room in its local header is dropped as soon as its written data reaches
  // 0xFFFFFFFF bytes, rather than at its end.
  if (!e.local_zip64 && zip64::needs_zip64(flushed_ + buffered_ - data_start_)) {
    abort_file();
    return Failure{too_large_text};
  }
  return Done{};
}

void ZipWriter::abort_file() {
  if (!open_) return;
  if (parallel()) {
    const std::size_t open_entry = entries_.size() - 1;
    // The queue is drained up to the open entry so that earlier entries stay complete. fail with
    // an empty message then drops only the open entry and leaves failed_ empty, so the writer
    // carries on.
    if (drain(true, open_entry).ok()) fail({}, open_entry);
    return;
  }
  cutter_.reset();
  joiner_.reset();
  joined_.clear();
  const auto& e = entries_.back();
  const std::uint64_t start = e.offset;
  names_.erase(e.name);
  entries_.pop_back();
  emitted_ = entries_.size();
  cut_back(start);
  open_ = false;
}

void ZipWriter::cut_back(std::uint64_t start) {
  // When the start still lies inside the buffer, only buffered_ shrinks: with flushed_ at 2 MiB
  // and start at 2 MiB + 100, 100 bytes stay.
  if (start >= flushed_) {
    buffered_ = static_cast<std::size_t>(start - flushed_);
  } else {
    buffered_ = 0;
    flushed_ = start;
    if (::ftruncate(fd_, static_cast<off_t>(start)) != 0) {
      // The tail stays on disk but is overwritten by what follows; the directory never
      // names it.
    }
  }
}

bool ZipWriter::submit_block(bzip2::CodedBlock block) {
  if (!parallel()) { // one core: compressed here and written at once
    const bzip2::BlockBits bits = bzip2::compress_block(block);
    if (!bits.ok) return false;
    add_block_bits(entries_.back(), bits);
    return put_joined();
  }
  // The future lives in the step while the pool runs the task; waiting_blocks_ counts the blocks
  // that drain has not yet taken.
  auto task = std::make_shared<std::packaged_task<bzip2::BlockBits()>>(
      [block = std::move(block)] { return bzip2::compress_block(block); });
  steps_.push_back(Step{Step::Block, entries_.size() - 1, {}, task->get_future()});
  ++waiting_blocks_;
  pool_->submit([task] { (*task)(); });
  return true;
}

void ZipWriter::add_block_bits(CentralEntry& e, const bzip2::BlockBits& bits) {
  // crc32_combine appends a block's CRC given its input length, so the block CRCs of "ab" and "c"
  // combine to the CRC of "abc".
  e.crc = static_cast<std::uint32_t>(
      crc32_combine(e.crc, bits.input_crc32, static_cast<z_off_t>(bits.input_size)));
  joiner_->add(bits);
}

bool ZipWriter::put_joined() {
  // Whatever the joiner has produced so far is written out and removed, so joined_ only ever holds
  // output that is not yet written.
  const bool ok = put(joined_.data(), joined_.size());
  joined_.clear();
  return ok;
}

Result<> ZipWriter::run_step(Step& step) {
  CentralEntry& e = entries_[step.entry];
  switch (step.kind) {
  case Step::Header:
    // Only here is the offset final, since every earlier step is already in the buffer.
    e.offset = flushed_ + buffered_;
    if (!put(step.header.data(), step.header.size())) return Failure{"i/o error"};
    emitted_ = step.entry + 1;
    data_start_ = flushed_ + buffered_;
    if (!e.folder && e.method == 12) {
      joined_.clear();
      joiner_.emplace(joined_);
      if (!put_joined()) return Failure{"i/o error"};
    }
    return Done{};
  case Step::Block: {
    const bzip2::BlockBits bits = step.bits.get();
    if (!bits.ok || !joiner_) return Failure{"i/o error"};
    add_block_bits(e, bits);
    if (!put_joined()) return Failure{"i/o error"};
    return Done{};
  }
  case Step::End:
    if (joiner_) {
      joiner_->finish();
      joiner_.reset();
      if (!put_joined()) return Failure{"i/o error"};
    }
    return fill_in_local_header(e);
  }
  return Done{};
}

Result<> ZipWriter::drain(bool wait, std::size_t before) {
  // Steps run strictly in queue order, and only those of entries before `before`.
  while (!steps_.empty() && steps_.front().entry < before) {
    Step& front = steps_.front();
    // A block that is not ready stops the drain, unless the caller asked to wait or more than
    // block_bound_ blocks are waiting; in those cases get waits for it.
    if (front.kind == Step::Block && !wait && waiting_blocks_ <= block_bound_ &&
        front.bits.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
      break;
    Step step = std::move(front);
    steps_.pop_front();
    if (step.kind == Step::Block) --waiting_blocks_;
    if (auto error = run_step(step); !error.ok()) {
      fail(error.error(), step.entry);
      return Failure{failed_};
    }
  }
  return Done{};
}

void ZipWriter::fail(std::string error, std::size_t first_dropped) {
  // What is still waiting belongs to the dropped entries; a worker still at one of their
  // blocks finishes into a result that nobody reads.
  steps_.clear();
  waiting_blocks_ = 0;
  // If any dropped entry's header was emitted, the file is cut back at the first dropped entry's
  // offset; queued steps were never written.
  if (first_dropped < emitted_) cut_back(entries_[first_dropped].offset);
  while (entries_.size() > first_dropped) {
    names_.erase(entries_.back().name);
    entries_.pop_back();
  }
  emitted_ = std::min(emitted_, entries_.size());
  open_ = false;
  cutter_.reset();
  joiner_.reset();
  // A non-empty failed_ makes later begin_entry and write calls fail with this message.
  failed_ = std::move(error);
}

Result<> ZipWriter::finish_open_entry() {
  if (!open_) return Done{};
  open_ = false;
  if (parallel()) {
    if (cutter_) {
      bzip2::CodedBlock last = cutter_->finish();
      cutter_.reset();
      // The cutter's remainder goes out as a final block unless it is empty, and the End step
      // follows it in the queue.
      if (!last.symbols.empty()) submit_block(std::move(last));
    }
    steps_.push_back(Step{Step::End, entries_.size() - 1, {}, {}});
    return drain(false);
  }
  auto& e = entries_.back();
  if (cutter_) {
    bzip2::CodedBlock last = cutter_->finish();
    cutter_.reset();
    bool ok = last.symbols.empty() || submit_block(std::move(last));
    if (ok) {
      joiner_->finish();
      ok = put_joined();
    }
    joiner_.reset();
    if (!ok) return Failure{"i/o error"};
  }
  auto error = fill_in_local_header(e);
  if (!error.ok() && error.error() == too_large_text) {
    // Its local header kept no room for the Zip64 field: the entry cannot be described.
    open_ = true;
    abort_file();
  }
  return error;
}

Result<> ZipWriter::fill_in_local_header(CentralEntry& e) {
  e.compressed = flushed_ + buffered_ - data_start_;
  const bool large = zip64::needs_zip64(e.compressed) || zip64::needs_zip64(e.uncompressed);
  if (large && !e.local_zip64) return Failure{too_large_text};
  // Flushed first so the header is on disk; a positional write into a header that is still
  // buffered would later be overwritten by that buffer.
  if (!flush()) return Failure{"i/o error"};
  std::string sizes;
  append_le32(sizes, e.crc);
  append_le32(sizes, large ? u32_limit : static_cast<std::uint32_t>(e.compressed));
  append_le32(sizes, large ? u32_limit : static_cast<std::uint32_t>(e.uncompressed));
  // Offset 14 is the CRC field, after the signature, version, flags, method, time and date (4 + 5
  // × 2 bytes); the two sizes follow it.
  if (auto written = write_all_at(fd_, sizes, e.offset + 14);
      !written.ok() && !note_io_error(written.error()))
    return Failure{"i/o error"};
  if (e.local_zip64) {
    const std::string field = zip64::local_field(e.uncompressed, e.compressed);
    // The Zip64 field sits after the 30 fixed header bytes and the name.
    if (auto written = write_all_at(fd_, field, e.offset + 30 + e.name.size());
        !written.ok() && !note_io_error(written.error()))
      return Failure{"i/o error"};
  }
  return Done{};
}

Result<> ZipWriter::write_central_directory() {
  const std::uint64_t cd_offset = flushed_ + buffered_;
  std::string record;
  for (const auto& e : entries_) {
    record.clear();
    // When any of the three values needs Zip64, all three fields hold all ones, and the extra
    // field carries all three values.
    const bool in_zip64 = zip64::central_needs_zip64(e.uncompressed, e.compressed, e.offset);
    const std::string zip64_field = zip64::central_field(e.uncompressed, e.compressed, e.offset);
    append_le32(record, 0x02014b50);
    // An upper byte of 3 in "version made by" marks Unix, which is what gives meaning to the mode
    // stored in the external attributes.
    append_le16(record, static_cast<std::uint16_t>(0x0300 | e.version));
    append_le16(record, e.version);
    append_le16(record, e.flags);
    append_le16(record, e.method);
    append_le16(record, e.time);
    append_le16(record, e.date);
    append_le32(record, e.crc);
    append_le32(record, zip64::field_value(e.compressed, in_zip64));
    append_le32(record, zip64::field_value(e.uncompressed, in_zip64));
    append_le16(record, static_cast<std::uint16_t>(e.name.size()));
    append_le16(record, static_cast<std::uint16_t>(zip64_field.size()));
    append_le16(record, 0); // comment
    append_le16(record, 0); // disk number start
    append_le16(record, 0); // internal attributes
    append_le32(record, e.mode << 16);
    append_le32(record, zip64::field_value(e.offset, in_zip64));
    record += e.name;
    record += zip64_field;
    if (!put(record.data(), record.size())) return Failure{"i/o error"};
  }
  const std::uint64_t cd_end = flushed_ + buffered_;
  const std::uint64_t cd_size = cd_end - cd_offset;
  const std::uint64_t count = entries_.size();
  // The Zip64 end record and its locator are written for more than 0xFFFF entries, or when the
  // directory's size or offset reaches 0xFFFFFFFF.
  const bool zip64_end = count > 0xFFFF || zip64::needs_zip64(cd_size) || zip64::needs_zip64(cd_offset);

  record.clear();
  if (zip64_end) {
    append_le32(record, 0x06064b50);
    // 44 is the record's size counted after this field: 2 + 2 + 4 + 4 + 4 × 8 bytes.
    append_le64(record, 44);
    append_le16(record, 0x032E);
    append_le16(record, 46);
    append_le32(record, 0);
    append_le32(record, 0);
    append_le64(record, count);
    append_le64(record, count);
    append_le64(record, cd_size);
    append_le64(record, cd_offset);
    // The locator gives the Zip64 end record's offset, which is cd_end, and one disk in total.
    append_le32(record, 0x07064b50);
    append_le32(record, 0);
    append_le64(record, cd_end);
    append_le32(record, 1);
  }
  const auto count16 = static_cast<std::uint16_t>(count > 0xFFFF ? 0xFFFF : count);
  append_le32(record, 0x06054b50);
  append_le16(record, 0);
  append_le16(record, 0);
  append_le16(record, count16);
  append_le16(record, count16);
  append_le32(record, zip64::field_value(cd_size));
  append_le32(record, zip64::field_value(cd_offset));
  append_le16(record, 0);
  if (!put(record.data(), record.size()) || !flush()) return Failure{"i/o error"};
  return Done{};
}

Result<> ZipWriter::finish() {
  if (finished_) return Done{};
  // Set first so that a second call, including the one from the destructor, does nothing.
  finished_ = true;
  // The directory is written even when the last entry fails to end, so that the file stays
  // a readable archive of everything before it.
  auto entry = finish_open_entry();
  if (parallel())
    if (auto drained = drain(true); entry.ok()) entry = drained;
  auto directory = write_central_directory();
  return entry.ok() ? directory : entry;
}

} // namespace kv::archive
