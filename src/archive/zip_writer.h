#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "archive/bzip2_blocks.h"
#include "base/result.h"

namespace kv {
class WorkerPool;
}

namespace kv::archive {

// What every entry of one export carries.
struct EntryOptions {
  std::uint16_t method = 12; // zip method number of file entries: 12 (bzip2) or 0 (stored)
  std::uint16_t dos_time = 0;
  std::uint16_t dos_date = 0x21;
  std::uint32_t mode = 0755; // permission bits; the file or folder type bits are added
};

// MS-DOS date and time of a UTC clock reading; 1980-01-01 00:00:00 outside 1980..2107.
void dos_date_time(std::int64_t unix_seconds, std::uint16_t& date, std::uint16_t& time);

// A streaming zip writer onto an open, writable, seekable file. File entries are written
// with their local header first (CRC-32 and sizes back-filled when the entry ends, no data
// descriptor), folder entries stored and empty. Zip64 structures appear only where offsets,
// sizes or the entry count need them. Every call returns an empty text on success, else the
// writer's error text.
class ZipWriter {
public:
  // Writes onto `fd` from `start` on (0 for a file of its own); the caller closes the file
  // after the writer is gone. With more than one worker, bzip2 entries are cut into their
  // blocks and compressed on that many threads while the caller goes on reading; the archive's
  // bytes are the same as with one. Memory stays bounded: a few blocks per worker wait at most.
  explicit ZipWriter(int fd, std::uint64_t start = 0, unsigned workers = 1);
  // A writer that was never finished completes the archive here; a failure goes to stderr.
  ~ZipWriter();
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;

  // `expected_size`, the file's size when it is known, lets an entry that may end at 4 GiB or
  // beyond keep room for its Zip64 field in the local header.
  Result<> start_file(std::string_view name, const EntryOptions& options, std::uint64_t expected_size = 0);
  // Compresses bytes into the open file entry. Fails (and drops the entry from the archive)
  // once the entry would hold more than 4,294,967,295 bytes, which needs large-file mode.
  Result<> write(const void* data, std::size_t size);
  // Drops the open file entry: its bytes are cut off the file and its name is free again.
  void abort_file();
  Result<> add_folder(std::string_view name, const EntryOptions& options);
  Result<> finish();
  // The system's words for the first write to the file that failed; empty while none has. The
  // writer's own texts say only "i/o error"; a full disk is told by this.
  const std::string& io_error() const { return io_error_; }

  static constexpr std::uint64_t max_entry_size = 0xFFFFFFFFull;
  static constexpr const char* too_large_text =
      "invalid Zip archive: entry larger than 4 GiB needs large-file mode";

private:
  struct CentralEntry {
    std::string name;
    std::uint16_t version, flags, method, time, date;
    std::uint32_t crc, mode;
    std::uint64_t compressed, uncompressed, offset;
    bool folder;
    bool local_zip64; // the local header holds a Zip64 field
  };

  Result<> begin_entry(std::string name, const EntryOptions& options, bool folder,
                       std::uint64_t expected_size);
  Result<> finish_open_entry();
  // Writes the ended entry's CRC-32 and sizes into its local header.
  Result<> fill_in_local_header(CentralEntry& e);
  Result<> write_central_directory();
  bool put(const void* data, std::size_t size); // buffered append
  bool flush();
  bool note_io_error(const std::string& cause) { // keeps the first write's cause; always false
    if (io_error_.empty()) io_error_ = cause;
    return false;
  }

  // Several workers: the output waits in order until its blocks are compressed.
  struct Step {
    enum Kind { Header, Block, End } kind;
    std::size_t entry;
    std::string header;                 // Header: the local header
    std::future<bzip2::BlockBits> bits; // Block
  };
  bool parallel() const { return pool_ != nullptr; }
  // Compresses a block on a worker, or here with one core (false: it could not be written).
  bool submit_block(bzip2::CodedBlock block);
  void add_block_bits(CentralEntry& e, const bzip2::BlockBits& bits);
  bool put_joined(); // writes out what the joiner has made
  Result<> run_step(Step& step);
  // Writes out the steps at the front: all of them (wait), or those whose blocks are done,
  // waiting only while more blocks than the bound are outstanding.
  Result<> drain(bool wait, std::size_t before = static_cast<std::size_t>(-1));
  // Drops the entries from `first_dropped` on, cutting off what of them is written, and makes
  // every later call answer `error` (none: the writer goes on).
  void fail(std::string error, std::size_t first_dropped);
  void cut_back(std::uint64_t start); // drops what the file holds from `start` on

  std::unique_ptr<WorkerPool> pool_;
  std::deque<Step> steps_;
  std::size_t waiting_blocks_ = 0;
  std::size_t block_bound_ = 0;
  std::optional<bzip2::BlockCutter> cutter_;
  std::string joined_;
  std::optional<bzip2::StreamJoiner> joiner_;
  std::string failed_;
  std::size_t emitted_ = 0; // entries whose local header is in the file

  int fd_;
  std::vector<char> buffer_;
  std::size_t buffered_ = 0;
  std::uint64_t flushed_ = 0; // file offset of buffer_[0]
  std::vector<CentralEntry> entries_;
  std::unordered_set<std::string> names_;
  bool open_ = false; // a file entry is open
  std::uint64_t data_start_ = 0;
  bool finished_ = false;
  std::string io_error_;
};

} // namespace kv::archive
