#include "archive/bzip2_blocks.h"

#include "archive/bzip2_encoder.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kv::archive::bzip2 {

namespace {

// libbz2's block limit in coded bytes: 100,000 per level, less its own margin.
constexpr std::size_t block_limit = 100000 * level - 19;

// Both CRCs after the 251 zero bytes that a longest run adds to its first four, in one step:
// the register moves through zeros by a linear map, taken apart into its effect on each of
// the register's four bytes. Longest runs of zeros are most of what the engine's data codes to.
constexpr unsigned longest_count = 255 - 4;
struct ZeroRun {
  std::uint32_t block[4][256];
  std::uint32_t zip[4][256]; // on the register as zlib keeps it inside (not inverted)
  ZeroRun() {
    const unsigned char zeros[longest_count] = {};
    for (int k = 0; k < 4; ++k)
      for (std::uint32_t i = 0; i < 256; ++i) {
        block[k][i] = crc_update(i << (8 * k), zeros, sizeof zeros);
        zip[k][i] = ~static_cast<std::uint32_t>(crc32_z(~(i << (8 * k)), zeros, sizeof zeros));
      }
  }
  static std::uint32_t apply(const std::uint32_t (&t)[4][256], std::uint32_t r) {
    return t[0][r & 0xFF] ^ t[1][(r >> 8) & 0xFF] ^ t[2][(r >> 16) & 0xFF] ^ t[3][r >> 24];
  }
};

struct KeptMemory {
  struct Area {
    void* data;
    std::size_t size;
    bool used;
  };
  std::vector<Area> areas;
  ~KeptMemory() {
    for (auto& a : areas)
      std::free(a.data);
  }
  static void* take(void* self, int count, int size) {
    auto& areas = static_cast<KeptMemory*>(self)->areas;
    const auto want = static_cast<std::size_t>(count) * static_cast<std::size_t>(size);
    for (auto& a : areas)
      if (!a.used && a.size == want) {
        a.used = true;
        return a.data;
      }
    void* data = std::malloc(want);
    if (data) areas.push_back({data, want, true});
    return data;
  }
  static void give_back(void* self, void* data) {
    for (auto& a : static_cast<KeptMemory*>(self)->areas)
      if (a.data == data) a.used = false;
  }
};

} // namespace

void keep_memory(bz_stream& bz) {
  thread_local KeptMemory memory;
  bz.bzalloc = &KeptMemory::take;
  bz.bzfree = &KeptMemory::give_back;
  bz.opaque = &memory;
}

std::uint64_t bits_at(const unsigned char* bytes, std::uint64_t bit, unsigned count) {
  std::uint64_t value = 0;
  for (unsigned i = 0; i < count; ++i, ++bit)
    value = (value << 1) | ((bytes[bit / 8] >> (7 - bit % 8)) & 1u);
  return value;
}

BlockCutter::BlockCutter() : limit_(block_limit) {}

void BlockCutter::flush_run() {
  if (run_char_ >= 256) return;
  const auto c = static_cast<unsigned char>(run_char_);
  if (run_length_ < 4) {
    current_.symbols.insert(current_.symbols.end(), run_length_, c);
  } else {
    current_.symbols.insert(current_.symbols.end(), 4, c);
    current_.symbols.push_back(static_cast<unsigned char>(run_length_ - 4));
  }
}

void BlockCutter::feed(const unsigned char* data, std::size_t size, std::vector<CodedBlock>& full) {
  // The coded block is written through a pointer into room made beforehand: a flush adds at
  // most five bytes, and the block is cut as soon as it reaches its limit.
  auto& symbols = current_.symbols;
  std::size_t n = symbols.size();
  symbols.resize(limit_ + 8);
  unsigned char* out = symbols.data();
  unsigned ch = run_char_, length = run_length_;
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned c = data[i];
    if (c == ch && length < 255) {
      // The coded block does not grow while a run goes on: its rest is passed over eight
      // bytes at a time (runs of zeros are most of the engine's data).
      const std::size_t room = std::min<std::size_t>(255 - length, size - i);
      const std::uint64_t pattern = 0x0101010101010101ull * c;
      std::size_t m = 1;
      for (std::uint64_t word; m + 8 <= room; m += 8) {
        std::memcpy(&word, data + i + m, 8);
        if (word != pattern) break;
      }
      while (m < room && data[i + m] == c)
        ++m;
      length += static_cast<unsigned>(m);
      i += m - 1;
      continue;
    }
    if (length == 1) {
      out[n++] = static_cast<unsigned char>(ch);
    } else if (ch < 256) {
      const auto b = static_cast<unsigned char>(ch);
      if (length < 4) {
        for (unsigned k = 0; k < length; ++k)
          out[n++] = b;
      } else {
        out[n] = out[n + 1] = out[n + 2] = out[n + 3] = b;
        out[n + 4] = static_cast<unsigned char>(length - 4);
        n += 5;
      }
    }
    ch = c;
    length = 1;
    if (n >= limit_) {
      // The run just begun is carried into the next block, as libbz2 does.
      symbols.resize(n);
      full.push_back(std::move(current_));
      current_ = CodedBlock{};
      symbols.resize(limit_ + 8);
      out = symbols.data();
      n = 0;
    }
  }
  symbols.resize(n);
  run_char_ = ch;
  run_length_ = length;
}

CodedBlock BlockCutter::finish() {
  flush_run();
  run_char_ = 256;
  run_length_ = 0;
  CodedBlock last = std::move(current_);
  current_ = CodedBlock{};
  return last;
}

BlockBits compress_block(const CodedBlock& block) {
  BlockBits result;
  if (block.symbols.empty()) return result;
  // Both CRCs of the input are taken in one pass over it, a piece at a time (a block of
  // zeros stands for some 30 MB), longest runs of zeros in one step.
  static const ZeroRun zero_run;
  thread_local std::vector<unsigned char> piece(1 << 16);
  unsigned char* p = piece.data();
  std::size_t fill = 0;
  std::uint32_t crc = crc_start;
  const auto take_piece = [&] {
    crc = crc_update(crc, p, fill);
    result.input_crc32 = static_cast<std::uint32_t>(crc32_z(result.input_crc32, p, fill));
    result.input_size += fill;
    fill = 0;
  };
  unsigned same = 0;
  unsigned char last = 0;
  for (const unsigned char c : block.symbols) {
    if (same == 4) { // after four equal bytes comes the count of further ones
      same = 0;
      if (c == longest_count && last == 0) {
        take_piece();
        crc = ZeroRun::apply(zero_run.block, crc);
        result.input_crc32 = ~ZeroRun::apply(zero_run.zip, ~result.input_crc32);
        result.input_size += longest_count;
        continue;
      }
      if (fill + c > piece.size()) take_piece();
      std::memset(p + fill, last, c);
      fill += c;
      continue;
    }
    same = (same > 0 && c == last) ? same + 1 : 1;
    last = c;
    if (fill == piece.size()) take_piece();
    p[fill++] = c;
  }
  take_piece();
  result.crc = crc_end(crc);
  encode_block(block.symbols.data(), block.symbols.size(), result.crc, result.bytes, result.bit_count);
  result.ok = true;
  return result;
}

StreamJoiner::StreamJoiner(std::string& out, int stream_level) : out_(out) {
  out_ += "BZh";
  out_ += static_cast<char>('0' + stream_level);
}

void StreamJoiner::put_bits(std::uint64_t value, unsigned count) {
  // count <= 32, so pending never holds more than 39 bits.
  pending_ = (pending_ << count) | (value & ((1ull << count) - 1));
  pending_count_ += count;
  while (pending_count_ >= 8) {
    pending_count_ -= 8;
    out_ += static_cast<char>((pending_ >> pending_count_) & 0xFF);
  }
  pending_ &= (1ull << pending_count_) - 1;
}

void StreamJoiner::add(const BlockBits& block) {
  add(block.bytes.data(), 0, block.bit_count, block.crc);
}

void StreamJoiner::add(const unsigned char* bytes, std::uint64_t first_bit, std::uint64_t bit_count,
                       std::uint32_t crc) {
  combined_crc_ = combine_crc(combined_crc_, crc);
  // The bits up to the next whole byte of `bytes` go one by one; from there on, byte by byte.
  bytes += first_bit / 8;
  if (const unsigned lead = static_cast<unsigned>((8 - first_bit % 8) % 8); lead > 0) {
    const unsigned take = static_cast<unsigned>(std::min<std::uint64_t>(lead, bit_count));
    put_bits(bytes[0] >> (lead - take), take);
    bit_count -= take;
    ++bytes;
  }
  const std::size_t whole = static_cast<std::size_t>(bit_count / 8);
  const unsigned rest = static_cast<unsigned>(bit_count % 8);
  const std::size_t start = out_.size();
  if (pending_count_ == 0) {
    out_.append(reinterpret_cast<const char*>(bytes), whole);
  } else {
    // Every byte straddles two output bytes: the pending bits go on top.
    out_.resize(start + whole);
    const unsigned shift = pending_count_;
    const unsigned char* in = bytes;
    unsigned char* p = reinterpret_cast<unsigned char*>(out_.data()) + start;
    // Eight bytes at a time, as big-endian words: the carried bits go on top of each.
    std::uint64_t carry = pending_;
    std::size_t i = 0;
    for (; i + 8 <= whole; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, in + i, 8);
      word = __builtin_bswap64(word);
      const std::uint64_t shifted = __builtin_bswap64((carry << (64 - shift)) | (word >> shift));
      std::memcpy(p + i, &shifted, 8);
      carry = word & ((1ull << shift) - 1);
    }
    for (; i < whole; ++i) {
      p[i] = static_cast<unsigned char>((carry << (8 - shift)) | (in[i] >> shift));
      carry = in[i] & ((1u << shift) - 1);
    }
    pending_ = carry;
  }
  if (rest > 0) put_bits(bytes[whole] >> (8 - rest), rest);
}

void StreamJoiner::finish() {
  put_bits(end_magic >> 24, 24);
  put_bits(end_magic & 0xFFFFFF, 24);
  put_bits(combined_crc_, 32);
  if (pending_count_ > 0) put_bits(0, 8 - pending_count_);
}

} // namespace kv::archive::bzip2
