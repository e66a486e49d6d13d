#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace kv {
class WorkerPool;
}

namespace kv::archive {

// Whether a bzip2 entry of this compressed size is worth decoding on `threads` cores (0: all).
bool worth_splitting_bzip2(std::uint64_t compressed_size, unsigned threads = 0);

namespace bzip2 {

// Pulls up to `size` compressed bytes into `out`: their count, 0 at their end.
using Source = std::function<Result<std::size_t>(unsigned char* out, std::size_t size)>;

struct DecoderOptions {
  unsigned threads = 0; // 0: one per core
  // Bit offsets taken as block starts besides those found by their magic number, as a
  // block's data may hold the magic by chance; a start that does not chain is passed over.
  std::vector<std::uint64_t> extra_starts;
};

// Decodes one bzip2 stream with its blocks on several threads: every place where a block's
// or the stream end's magic number stands is taken as a possible boundary, the bits between
// two such places are decoded on their own, and only the blocks that follow one another
// from the stream's header to its end are kept. Every block CRC and the stream CRC are
// checked. The decoded bytes come out in order; only a bounded window of blocks is held.
class ParallelDecoder {
public:
  explicit ParallelDecoder(Source source, DecoderOptions options = {});
  ~ParallelDecoder();
  ParallelDecoder(const ParallelDecoder&) = delete;
  ParallelDecoder& operator=(const ParallelDecoder&) = delete;

  // Up to `size` bytes; 0 at the stream's end (after its CRC matched). A failure stays.
  Result<std::size_t> read(unsigned char* out, std::size_t size);
  // The zip CRC-32 of the bytes read so far.
  std::uint32_t crc32() const { return crc32_; }

  // A decoded block, its long runs kept as runs: every run follows the literals up to its
  // `literal_end`, and the rest of the literals come last. So a block of zeros that decodes to
  // tens of megabytes is held in a few bytes.
  struct Run {
    std::size_t literal_end;
    std::uint64_t length;
    unsigned char byte;
  };
  struct Decoded {
    bool ok = false;
    std::vector<unsigned char> literals;
    std::vector<Run> runs;
    std::uint64_t size = 0;
    std::uint32_t crc32 = 0;     // of the block's bytes
    std::uint32_t block_crc = 0; // the block's own CRC
  };

private:
  struct Segment {
    std::uint64_t start = 0, end = 0;                        // bit offsets in the stream
    bool stream_end = false;                                 // starts with the end-of-stream magic
    std::shared_ptr<const std::vector<unsigned char>> bytes; // from byte start / 8 on
    std::future<Decoded> decoded;
  };

  void start();
  void fill();
  bool pull();
  void scan(std::uint64_t up_to_byte);
  void found(std::uint64_t bit, bool stream_end);
  void close_segment(std::uint64_t end);
  bool fail(std::string text);
  bool take_block();
  std::size_t serve(unsigned char* out, std::size_t size);

  Source source_;
  DecoderOptions options_;
  unsigned threads_ = 1;
  std::size_t window_limit_ = 0;
  std::unique_ptr<WorkerPool> pool_;
  std::shared_ptr<std::atomic<bool>> cancelled_;

  // Input not yet cut into segments: bytes from byte offset tail_start_ on.
  std::vector<unsigned char> tail_;
  std::uint64_t tail_start_ = 0;
  std::uint64_t scanned_ = 0; // bytes whose candidate starts are known
  bool input_done_ = false;
  std::string input_error_;
  int level_ = 0;
  std::optional<std::uint64_t> open_start_;
  bool open_is_end_ = false;
  std::size_t next_extra_ = 0;

  std::deque<Segment> window_;
  std::uint64_t chain_ = 32; // where the next block must start
  std::uint32_t combined_ = 0;
  std::uint32_t crc32_ = 0;
  Decoded current_; // the block being read: its next literal, its next run and what is left of it
  std::size_t literal_ = 0, run_ = 0;
  std::uint64_t run_left_ = 0;
  bool finished_ = false;
  std::string failed_;
};

} // namespace bzip2
} // namespace kv::archive
