/*
 * Decodes a Deflate64 stream incrementally: each read() resumes decode_into from the saved state
 * (next block header, bytes left in a stored block, Huffman symbols, or an unfinished
 * back-reference copy), so output can be taken in chunks of any size. Bits come least significant
 * first from a 64-bit buffer that need() fills a byte at a time through the refill callable.
 * Huffman symbols are decoded bit by bit against canonical tables that build() makes from code
 * lengths. Every output byte passes through emit() into a 64 KiB ring that back-references copy
 * from. Errors travel as -1 plus a cause string, which read() turns into a Failure.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace kv::archive {

// A streaming decoder of Deflate64 ("enhanced deflate", zip method 9): deflate with a 64 KiB
// window, length code 285 carrying 16 extra bits over a base of 3, and distance codes 30
// and 31 for distances up to 65536. Input is pulled through a refill callable:
// Result<> refill(const uint8_t*& data, size_t& avail) that hands over the next bytes (avail 0
// at the end of the input) and fails when they cannot be read.
class Inflate64 {
public:
  Inflate64() : window_(window_size) {}

  // Up to `size` decoded bytes; 0 at the end of the final block.
  template <typename Refill> Result<std::size_t> read(std::uint8_t* out, std::size_t size, Refill&& refill) {
    std::string cause;
    const auto n = decode_into(out, size, refill, cause);
    if (n < 0) return Failure{std::move(cause)};
    return static_cast<std::size_t>(n);
  }

private:
  template <typename Refill>
  std::ptrdiff_t decode_into(std::uint8_t* out, std::size_t size, Refill& refill, std::string& cause) {
    std::size_t n = 0;
    while (n < size) {
      // A pending copy is drained first and may span calls when the output fills. Copying one byte
      // at a time lets overlapping matches repeat fresh output: distance 1, length 5 writes the
      // last byte five more times.
      if (copy_len_ > 0) {
        const std::size_t k = std::min<std::size_t>(copy_len_, size - n);
        for (std::size_t i = 0; i < k; ++i)
          emit(out[n++] = window_[(pos_ - copy_dist_) & mask]);
        copy_len_ -= static_cast<std::uint32_t>(k);
        continue;
      }
      // Once the final block has ended, every later call returns 0.
      if (state_ == State::done) break;
      if (state_ == State::header) {
        std::uint32_t v = 0;
        // Bit 0 is the final-block flag and bits 1–2 are the block type.
        if (!bits(3, v, refill, cause)) return -1;
        final_ = v & 1;
        const std::uint32_t type = v >> 1;
        if (type == 0) {
          // The partly used byte is dropped, so LEN and NLEN are read as whole little-endian
          // bytes. NLEN must be LEN's ones' complement: LEN 5 needs NLEN 0xFFFA.
          drop_to_byte();
          std::uint32_t len = 0, nlen = 0;
          if (!bits(16, len, refill, cause) || !bits(16, nlen, refill, cause)) return -1;
          if ((len ^ 0xFFFF) != nlen) return fail("stored block length is corrupt", cause);
          stored_left_ = len;
          state_ = State::stored;
        } else if (type == 1) {
          fixed_tables();
          state_ = State::huffman;
        } else if (type == 2) {
          if (!dynamic_tables(refill, cause)) return -1;
          state_ = State::huffman;
        } else {
          return fail("invalid block type", cause);
        }
        continue;
      }
      if (state_ == State::stored) {
        if (stored_left_ == 0) {
          end_block();
          continue;
        }
        std::uint32_t b = 0;
        // Stored bytes still go through the bit reader, because the buffer may already hold bytes
        // read past the boundary.
        if (!bits(8, b, refill, cause)) return -1;
        emit(out[n++] = static_cast<std::uint8_t>(b));
        --stored_left_;
        continue;
      }
      // Huffman-coded block.
      int sym = 0;
      if (!decode(lit_, sym, refill, cause)) return -1;
      if (sym < 256) {
        emit(out[n++] = static_cast<std::uint8_t>(sym));
      } else if (sym == 256) {
        end_block();
      } else {
        // Symbols 257–285 become table indexes 0–28. For example, 265 gives index 8: base 11 plus
        // 1 extra bit, so 11 or 12. Index 28 (symbol 285) is the Deflate64 case: base 3 plus 16
        // extra bits.
        sym -= 257;
        if (sym >= 29) return fail("invalid length code", cause);
        std::uint32_t extra = 0;
        if (!bits(length_extra[sym], extra, refill, cause)) return -1;
        const std::uint32_t len = length_base[sym] + extra;
        int dsym = 0;
        if (!decode(dist_, dsym, refill, cause)) return -1;
        if (dsym >= 32) return fail("invalid distance code", cause);
        if (!bits(dist_extra[dsym], extra, refill, cause)) return -1;
        const std::uint32_t dist = dist_base[dsym] + extra;
        // written_ stops growing at the window size, so this rejects only distances before the
        // first output byte; after 64 KiB every distance is allowed.
        if (dist > written_) return fail("distance reaches before the start of the data", cause);
        // The copy itself is done at the top of the loop, which lets it continue into the next
        // call.
        copy_len_ = len;
        copy_dist_ = dist;
      }
    }
    return static_cast<std::ptrdiff_t>(n);
  }

  static constexpr std::size_t window_size = 1 << 16;
  static constexpr std::size_t mask = window_size - 1;
  static constexpr int max_bits = 15;
  enum class State { header, stored, huffman, done };

  // count[len] is how many codes have each length; symbol lists symbols sorted by code length,
  // then by value. 320 entries also fit the combined literal and distance lengths.
  struct Huffman {
    std::array<std::uint16_t, max_bits + 1> count{};
    std::array<std::uint16_t, 320> symbol{};
  };

  static constexpr std::uint16_t length_base[29] = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                    15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                    67, 83, 99, 115, 131, 163, 195, 227, 3};
  static constexpr std::uint8_t length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
  static constexpr std::uint32_t dist_base[32] = {
      1,   2,   3,   4,   5,    7,    9,    13,   17,   25,   33,   49,    65,    97,    129,   193,
      257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
  static constexpr std::uint8_t dist_extra[32] = {0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
                                                  7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

  // Callers that return bool write fail(...) == 0, which yields false after the cause is set.
  static std::ptrdiff_t fail(const char* what, std::string& cause) {
    cause = what;
    return -1;
  }

  // pos_ only grows and is masked for the ring slot; written_ saturates at 65536.
  void emit(std::uint8_t b) {
    window_[pos_ & mask] = b;
    ++pos_;
    if (written_ < window_size) ++written_;
  }

  void end_block() { state_ = final_ ? State::done : State::header; }
  // Bytes enter the buffer 8 bits at a time, so nbits_ % 8 is what remains of the byte that is
  // partly consumed.
  void drop_to_byte() {
    const int k = nbits_ % 8;
    bitbuf_ >>= k;
    nbits_ -= k;
  }

  // refill is called only when the current span is used up. A refill that succeeds but hands over
  // 0 bytes means the input ended mid-stream.
  template <typename Refill> bool need(int n, Refill& refill, std::string& cause) {
    while (nbits_ < n) {
      if (avail_ == 0) {
        if (auto refilled = refill(in_, avail_); !refilled.ok()) {
          cause = refilled.error();
          return false;
        }
        if (avail_ == 0) {
          cause = "the compressed data ends early";
          return false;
        }
      }
      bitbuf_ |= static_cast<std::uint64_t>(*in_++) << nbits_;
      --avail_;
      nbits_ += 8;
    }
    return true;
  }

  template <typename Refill> bool bits(int n, std::uint32_t& v, Refill& refill, std::string& cause) {
    if (n == 0) {
      v = 0;
      return true;
    }
    if (!need(n, refill, cause)) return false;
    v = static_cast<std::uint32_t>(bitbuf_ & ((1ull << n) - 1));
    bitbuf_ >>= n;
    nbits_ -= n;
    return true;
  }

  // Canonical code, read bit by bit (codes are sent most significant bit first).
  template <typename Refill> bool decode(const Huffman& h, int& sym, Refill& refill, std::string& cause) {
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= max_bits; ++len) {
      std::uint32_t b = 0;
      if (!bits(1, b, refill, cause)) return false;
      code |= static_cast<int>(b);
      const int count = h.count[len];
      if (code - count < first) {
        sym = h.symbol[index + (code - first)];
        return true;
      }
      index += count;
      first += count;
      first <<= 1;
      code <<= 1;
    }
    cause = "invalid Huffman code";
    return false;
  }

  // Builds a table from code lengths; false when the lengths over-subscribe the code.
  static bool build(Huffman& h, const std::uint8_t* lengths, int n) {
    h.count.fill(0);
    for (int i = 0; i < n; ++i)
      ++h.count[lengths[i]];
    h.count[0] = 0;
    // left is the code space still free: it starts at 1 and doubles per length before that
    // length's codes are taken. Three codes of length 1 leave 2 − 3 = −1, which is
    // over-subscribed. Incomplete codes pass here and fail only when an unassigned code is read.
    int left = 1;
    for (int len = 1; len <= max_bits; ++len) {
      left <<= 1;
      left -= h.count[len];
      if (left < 0) return false;
    }
    // offs[len] is where length len begins in symbol, so each symbol is placed in canonical order.
    std::array<std::uint16_t, max_bits + 2> offs{};
    for (int len = 1; len < max_bits; ++len)
      offs[len + 1] = static_cast<std::uint16_t>(offs[len] + h.count[len]);
    for (int i = 0; i < n; ++i)
      if (lengths[i]) h.symbol[offs[lengths[i]]++] = static_cast<std::uint16_t>(i);
    return true;
  }

  // These are the fixed lengths: 288 literal/length codes and 32 five-bit distance codes. The
  // distance codes include 30 and 31, which Deflate64 uses.
  void fixed_tables() {
    std::uint8_t lengths[320];
    int i = 0;
    for (; i < 144; ++i)
      lengths[i] = 8;
    for (; i < 256; ++i)
      lengths[i] = 9;
    for (; i < 280; ++i)
      lengths[i] = 7;
    for (; i < 288; ++i)
      lengths[i] = 8;
    build(lit_, lengths, 288);
    for (i = 0; i < 32; ++i)
      lengths[i] = 5;
    build(dist_, lengths, 32);
  }

  template <typename Refill> bool dynamic_tables(Refill& refill, std::string& cause) {
    static constexpr std::uint8_t order[19] = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                               11, 4,  12, 3, 13, 2, 14, 1, 15};
    std::uint32_t hlit = 0, hdist = 0, hclen = 0;
    // HLIT, HDIST and HCLEN are biased by 257, 1 and 4. The code-length-code lengths arrive in the
    // permuted order, and entries that are not sent stay 0.
    if (!bits(5, hlit, refill, cause) || !bits(5, hdist, refill, cause) || !bits(4, hclen, refill, cause))
      return false;
    hlit += 257;
    hdist += 1;
    hclen += 4;
    if (hlit > 288 || hdist > 32) return fail("too many length codes", cause) == 0;
    std::uint8_t lengths[320] = {};
    for (std::uint32_t i = 0; i < hclen; ++i) {
      std::uint32_t v = 0;
      if (!bits(3, v, refill, cause)) return false;
      lengths[order[i]] = static_cast<std::uint8_t>(v);
    }
    Huffman lencode;
    if (!build(lencode, lengths, 19)) return fail("invalid code lengths code", cause) == 0;
    std::uint32_t index = 0;
    // Literal/length and distance lengths are read as one run, so a repeat may cross from one into
    // the other. 16 repeats the previous length 3–6 times, 17 writes 3–10 zeros, and 18 writes
    // 11–138 zeros.
    while (index < hlit + hdist) {
      int sym = 0;
      if (!decode(lencode, sym, refill, cause)) return false;
      if (sym < 16) {
        lengths[index++] = static_cast<std::uint8_t>(sym);
        continue;
      }
      std::uint8_t value = 0;
      std::uint32_t repeat = 0;
      if (sym == 16) {
        if (index == 0) return fail("repeat with no previous length", cause) == 0;
        value = lengths[index - 1];
        if (!bits(2, repeat, refill, cause)) return false;
        repeat += 3;
      } else if (sym == 17) {
        if (!bits(3, repeat, refill, cause)) return false;
        repeat += 3;
      } else {
        if (!bits(7, repeat, refill, cause)) return false;
        repeat += 11;
      }
      if (index + repeat > hlit + hdist) return fail("too many code lengths", cause) == 0;
      while (repeat--)
        lengths[index++] = value;
    }
    // Without a code for symbol 256 the block could never end.
    if (lengths[256] == 0) return fail("no end-of-block code", cause) == 0;
    if (!build(lit_, lengths, static_cast<int>(hlit))) return fail("invalid literal/length code", cause) == 0;
    if (!build(dist_, lengths + hlit, static_cast<int>(hdist)))
      return fail("invalid distance code", cause) == 0;
    return true;
  }

  std::vector<std::uint8_t> window_;
  std::size_t pos_ = 0;
  std::size_t written_ = 0; // bytes in the window, up to its size
  State state_ = State::header;
  bool final_ = false;
  std::uint32_t stored_left_ = 0;
  // This is a back-reference still to be emitted, kept across read() calls.
  std::uint32_t copy_len_ = 0, copy_dist_ = 0;
  Huffman lit_, dist_;
  // Input bits wait here least significant first; nbits_ counts them.
  std::uint64_t bitbuf_ = 0;
  int nbits_ = 0;
  // This is the span last handed over by refill. It is read across read() calls, so those bytes
  // must stay valid until avail_ reaches 0.
  const std::uint8_t* in_ = nullptr;
  std::size_t avail_ = 0;
};

} // namespace kv::archive
