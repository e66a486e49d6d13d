#pragma once

#include <bzlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kv::archive {

// A bzip2 stream compressed block by block on several threads.
//
// The input is first run-length coded (runs of 4 to 255 equal bytes become four bytes and a
// count) and a block is cut as soon as the coded block reaches its limit, where libbz2 would
// cut it; the run being counted at that moment starts the next block. Blocks share nothing
// but the stream's combined CRC, so each one is compressed on its own, its bits joined to the
// others'.
namespace bzip2 {

constexpr int level = 6;

constexpr std::uint64_t block_magic = 0x314159265359ull;
constexpr std::uint64_t end_magic = 0x177245385090ull;

// `count` (at most 64) bits from bit `bit` on, the first one on top; bit 0 is the top bit of
// bytes[0].
std::uint64_t bits_at(const unsigned char* bytes, std::uint64_t bit, unsigned count);

// The stream's combined CRC after one more block.
constexpr std::uint32_t combine_crc(std::uint32_t combined, std::uint32_t block_crc) {
  return ((combined << 1) | (combined >> 31)) ^ block_crc;
}

// Points the stream's allocator at memory that the calling thread keeps from one stream to
// the next: libbz2 takes megabytes for every block, and fresh memory costs a page fault every
// few kilobytes.
void keep_memory(bz_stream& bz);

// One block as libbz2 codes it before sorting: bytes with runs of four and more written as
// four bytes and a count. Small whatever the input (at most a block's limit), so that a run
// of zeros costs no more memory than any other data.
struct CodedBlock {
  std::vector<unsigned char> symbols;
};

// Cuts input into the blocks libbz2 would make of it.
class BlockCutter {
public:
  BlockCutter();
  // Takes more input; every block that fills is moved into `full`.
  void feed(const unsigned char* data, std::size_t size, std::vector<CodedBlock>& full);
  // Ends the input: the last block, empty only when there was no input at all.
  CodedBlock finish();
  // Whether any input has been taken since the last block was handed out.
  bool empty() const { return current_.symbols.empty() && run_length_ == 0; }

private:
  void flush_run();
  CodedBlock current_;
  unsigned run_char_ = 256; // 256: no run yet
  unsigned run_length_ = 0;
  std::size_t limit_;
};

// A block compressed on its own: its bits as they stand in a stream, from the block's magic
// number on, and its CRC.
struct BlockBits {
  std::vector<unsigned char> bytes; // bit 0 of the block is the top bit of bytes[0]
  std::uint64_t bit_count = 0;
  std::uint32_t crc = 0;
  bool ok = false;
  std::uint32_t input_crc32 = 0; // the zip CRC-32 of the block's input
  std::uint64_t input_size = 0;
};

// Compresses one block (thread-safe: each thread has its own working memory), and takes the
// block CRC and the zip CRC-32 of its input on the way, so that the thread that cuts the
// blocks need not.
BlockBits compress_block(const CodedBlock& block);

// Joins blocks into one stream, in order.
class StreamJoiner {
public:
  // Appends the stream header, with the block size digit of `stream_level`, to `out`.
  explicit StreamJoiner(std::string& out, int stream_level = level);
  void add(const BlockBits& block);
  // Appends `bit_count` bits of `bytes` from bit `first_bit` on: a block as it stands in
  // another stream, with its CRC.
  void add(const unsigned char* bytes, std::uint64_t first_bit, std::uint64_t bit_count, std::uint32_t crc);
  // Appends the end-of-stream marker, the combined CRC and the padding.
  void finish();

private:
  void put_bits(std::uint64_t value, unsigned count);
  std::string& out_;
  std::uint64_t pending_ = 0; // bits not yet a whole byte, at the bottom
  unsigned pending_count_ = 0;
  std::uint32_t combined_crc_ = 0;
};

} // namespace bzip2
} // namespace kv::archive
