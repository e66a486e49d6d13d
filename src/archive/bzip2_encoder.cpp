#include "archive/bzip2_encoder.h"

#include <divsufsort.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace kv::archive::bzip2 {

namespace {

// Eight tables: the CRC after one byte followed by 0 to 7 zero bytes, so that eight bytes go
// in one step.
struct CrcTables {
  std::uint32_t t[8][256];
  CrcTables() {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i << 24;
      for (int k = 0; k < 8; ++k)
        c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
      t[0][i] = c;
    }
    for (int k = 1; k < 8; ++k)
      for (std::uint32_t i = 0; i < 256; ++i)
        t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
  }
};
const CrcTables crc_tables;

constexpr int group_size = 50;
constexpr int max_tables = 6;
constexpr int max_alpha = 258;
// The decoder takes code lengths up to 20; 17 keeps a whole code and the bits pending in the
// writer within one 64-bit word with room to spare.
constexpr int max_code_length = 17;
constexpr int refinements = 4;

// Bits onto the end of a byte vector, the first bit on top.
class BitWriter {
public:
  explicit BitWriter(std::vector<unsigned char>& out) : out_(out) { out_.clear(); }
  void put(std::uint32_t value, unsigned count) { // count <= 32
    acc_ = (acc_ << count) | value;
    pending_ += count;
    while (pending_ >= 8) {
      pending_ -= 8;
      out_.push_back(static_cast<unsigned char>(acc_ >> pending_));
    }
  }
  // Pads the last byte with zero bits; the count of bits written.
  std::uint64_t finish() {
    const std::uint64_t total = out_.size() * 8ull + pending_;
    if (pending_ > 0) out_.push_back(static_cast<unsigned char>(acc_ << (8 - pending_)));
    pending_ = 0;
    return total;
  }

private:
  std::vector<unsigned char>& out_;
  std::uint64_t acc_ = 0;
  unsigned pending_ = 0;
};

// Huffman code lengths for `count` symbols of the given frequencies, none longer than
// `max_code_length`. Every symbol gets a code, also one that never occurs: the format gives
// each symbol of the alphabet a length of 1 to 20.
void code_lengths(const std::uint32_t* freq, int count, unsigned char* lengths) {
  std::array<std::uint32_t, max_alpha> weight{};
  for (int s = 0; s < count; ++s)
    weight[s] = std::max<std::uint32_t>(freq[s], 1);
  std::array<int, max_alpha> order{};
  std::array<std::uint64_t, 2 * max_alpha> node{};
  std::array<int, 2 * max_alpha> parent{};
  std::array<int, 2 * max_alpha> depth{};
  for (;;) {
    for (int s = 0; s < count; ++s)
      order[s] = s;
    std::sort(order.begin(), order.begin() + count, [&](int a, int b) { return weight[a] < weight[b]; });
    // Two queues: the leaves by weight, and the joined nodes, which come in order of weight.
    for (int i = 0; i < count; ++i)
      node[i] = weight[order[i]];
    int leaf = 0, joined = count, next = count;
    const auto take = [&] {
      if (leaf < count && (joined >= next || node[leaf] <= node[joined])) return leaf++;
      return joined++;
    };
    for (; next < 2 * count - 1; ++next) {
      const int a = take();
      const int b = take();
      node[next] = node[a] + node[b];
      parent[a] = parent[b] = next;
    }
    depth[2 * count - 2] = 0;
    int longest = 0;
    for (int i = 2 * count - 3; i >= 0; --i) {
      depth[i] = depth[parent[i]] + 1;
      if (i < count) longest = std::max(longest, depth[i]);
    }
    if (longest <= max_code_length) {
      for (int i = 0; i < count; ++i)
        lengths[order[i]] = static_cast<unsigned char>(depth[i]);
      return;
    }
    // Too deep: flatten the frequencies and build again.
    for (int s = 0; s < count; ++s)
      weight[s] = 1 + weight[s] / 2;
  }
}

// Canonical codes from lengths: shorter codes first, within a length in symbol order.
void assign_codes(const unsigned char* lengths, int count, std::uint32_t* codes) {
  std::uint32_t code = 0;
  for (int len = 1; len <= max_code_length; ++len) {
    for (int s = 0; s < count; ++s)
      if (lengths[s] == len) codes[s] = code++;
    code <<= 1;
  }
}

// Room that only grows, left as it was: what is read of it was written first.
template <typename T> class Room {
public:
  T* take(std::size_t size) {
    if (size > size_) {
      data_.reset(new T[size]); // not value-initialised: no pass that clears it
      size_ = size;
    }
    return data_.get();
  }

private:
  std::unique_ptr<T[]> data_;
  std::size_t size_ = 0;
};

// What one thread keeps from one block to the next: the sort's memory alone is five times the
// block's size, and fresh pages for it would cost more than the sort.
struct Workspace {
  Room<unsigned char> turned;
  Room<saidx_t> sorted;
  Room<unsigned char> last; // the last column of the sorted rotations
  Room<std::uint16_t> symbols;
  Room<unsigned char> selectors;
};

// Where the block's smallest rotation starts (the first of them when the block repeats
// itself): two candidates race, and the one that compares greater jumps past what both share.
std::size_t smallest_rotation(const unsigned char* block, std::size_t n) {
  std::size_t a = 0, b = 1, k = 0;
  while (a < n && b < n && k < n) {
    // How far the rotations at a and b agree from k on, eight bytes at a time up to where
    // either wraps round (long stretches of equal bytes are the engine's data).
    std::size_t i = a + k, j = b + k;
    if (i >= n) i -= n;
    if (j >= n) j -= n;
    const std::size_t span = std::min({n - i, n - j, n - k});
    std::size_t m = 0;
    for (; m + 8 <= span; m += 8) {
      std::uint64_t x, y;
      std::memcpy(&x, block + i + m, 8);
      std::memcpy(&y, block + j + m, 8);
      if (x != y) {
        m += static_cast<std::size_t>(__builtin_ctzll(x ^ y)) / 8; // the first byte in memory
        break;
      }
    }
    while (m < span && block[i + m] == block[j + m])
      ++m;
    k += m;
    if (m == span) continue; // equal up to a wrap: go on from there
    if (block[i + m] > block[j + m])
      a += k + 1;
    else
      b += k + 1;
    if (a == b) ++b;
    k = 0;
  }
  return std::min(a, b);
}

// The last column of the block's rotations in sorted order, and where the block itself stands
// among them. Started at its smallest rotation, the block is a word whose suffixes, a suffix
// before every longer one it begins, stand in the order of its rotations (and a block that
// repeats itself is a power of such a word, whose equal rotations may stand in any order:
// they give the same column). So one suffix sort of the turned block gives the rotations.
std::size_t sort_rotations(const unsigned char* block, std::size_t n, Workspace& w) {
  unsigned char* last = w.last.take(n);
  const std::size_t turn = smallest_rotation(block, n);
  unsigned char* t = w.turned.take(n);
  std::memcpy(t, block + turn, n - turn);
  std::memcpy(t + (n - turn), block, turn);
  saidx_t* sorted = w.sorted.take(n);
  divsufsort(t, sorted, static_cast<saidx_t>(n));
  const std::size_t block_start = (n - turn) % n; // where block[0] stands in the turned block
  std::size_t origin = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const auto start = static_cast<std::size_t>(sorted[k]);
    if (start == block_start) origin = k;
    last[k] = t[start == 0 ? n - 1 : start - 1];
  }
  return origin;
}

} // namespace

std::uint32_t crc_update(std::uint32_t crc, const unsigned char* data, std::size_t size) {
  const auto& t = crc_tables.t;
  while (size >= 8) {
    const std::uint32_t a = crc ^ ((std::uint32_t{data[0]} << 24) | (std::uint32_t{data[1]} << 16) |
                                   (std::uint32_t{data[2]} << 8) | data[3]);
    crc = t[7][a >> 24] ^ t[6][(a >> 16) & 0xFF] ^ t[5][(a >> 8) & 0xFF] ^ t[4][a & 0xFF] ^ t[3][data[4]] ^
          t[2][data[5]] ^ t[1][data[6]] ^ t[0][data[7]];
    data += 8;
    size -= 8;
  }
  while (size-- > 0)
    crc = (crc << 8) ^ t[0][(crc >> 24) ^ *data++];
  return crc;
}

void encode_block(const unsigned char* block, std::size_t size, std::uint32_t crc,
                  std::vector<unsigned char>& bits, std::uint64_t& bit_count) {
  thread_local Workspace w;
  const std::size_t origin = sort_rotations(block, size, w);

  // The bytes in use, numbered in order; the column is coded in those numbers.
  bool used[256] = {};
  for (std::size_t i = 0; i < size; ++i)
    used[block[i]] = true;
  unsigned char number[256] = {};
  int in_use = 0;
  for (int c = 0; c < 256; ++c)
    if (used[c]) number[c] = static_cast<unsigned char>(in_use++);
  const int alpha = in_use + 2; // RUNA, RUNB, 1..in_use-1 moved up by one, end of block
  const auto end_of_block = static_cast<std::uint16_t>(in_use + 1);

  // Move to front; a run of zeros is written as its length in bijective base two, with RUNA
  // (0) for the digit 1 and RUNB (1) for the digit 2, least significant first. On the
  // engine's data most of the column is such runs.
  std::uint32_t freq[max_alpha] = {};
  std::uint16_t* out = w.symbols.take(size + 1);
  std::size_t count = 0;
  const auto put_zeros = [&](std::size_t zeros) {
    while (zeros > 0) {
      const std::uint16_t digit = (zeros & 1) ? 0 : 1;
      out[count++] = digit;
      ++freq[digit];
      zeros = (zeros - 1 - digit) >> 1;
    }
  };
  unsigned char front[256];
  for (int i = 0; i < 256; ++i)
    front[i] = static_cast<unsigned char>(i);
  std::size_t zeros = 0;
  const unsigned char* last = w.last.take(size);
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char v = number[last[i]];
    if (front[0] == v) {
      ++zeros;
      continue;
    }
    put_zeros(zeros);
    zeros = 0;
    // Mostly near the front on the engine's data: a few steps before a search of the rest.
    int j = 1;
    while (j < 8 && front[j] != v)
      ++j;
    if (j == 8)
      j = static_cast<int>(static_cast<const unsigned char*>(std::memchr(front + 8, v, 248)) - front);
    std::memmove(front + 1, front, static_cast<std::size_t>(j));
    front[0] = v;
    out[count++] = static_cast<std::uint16_t>(j + 1);
    ++freq[j + 1];
  }
  put_zeros(zeros);
  out[count++] = end_of_block;
  ++freq[end_of_block];

  // Tables: more of them for longer blocks. The first guess gives each table a run of
  // symbols holding an equal share of the frequencies; then each group of 50 symbols picks
  // the table that codes it shortest and the tables are rebuilt from what picked them.
  const int tables = count < 200 ? 2 : count < 600 ? 3 : count < 1200 ? 4 : count < 2400 ? 5 : 6;
  unsigned char lengths[max_tables][max_alpha];
  {
    std::uint64_t remaining = count;
    int lo = 0;
    for (int t = tables; t > 0; --t) {
      const std::uint64_t share = remaining / static_cast<std::uint64_t>(t);
      int hi = lo - 1;
      std::uint64_t got = 0;
      while (got < share && hi < alpha - 1)
        got += freq[++hi];
      for (int s = 0; s < alpha; ++s)
        lengths[tables - t][s] = (s >= lo && s <= hi) ? 0 : 15;
      lo = hi + 1;
      remaining -= got;
    }
  }
  const std::size_t groups = (count + group_size - 1) / group_size;
  unsigned char* selectors = w.selectors.take(groups);
  for (int pass = 0; pass < refinements; ++pass) {
    std::uint32_t table_freq[max_tables][max_alpha] = {};
    // Each symbol's lengths in all tables, four to a word in 16-bit lanes: a group of 50
    // symbols of at most 17 bits never overflows a lane.
    std::uint64_t packed[2][max_alpha] = {};
    for (int t = 0; t < tables; ++t)
      for (int s = 0; s < alpha; ++s)
        packed[t / 4][s] |= std::uint64_t{lengths[t][s]} << (16 * (t % 4));
    for (std::size_t g = 0; g < groups; ++g) {
      const std::size_t from = g * group_size, to = std::min(count, from + group_size);
      std::uint64_t low = 0, high = 0;
      for (std::size_t i = from; i < to; ++i) {
        low += packed[0][out[i]];
        high += packed[1][out[i]];
      }
      std::uint32_t cost[max_tables];
      for (int t = 0; t < max_tables; ++t)
        cost[t] = static_cast<std::uint32_t>(((t < 4 ? low : high) >> (16 * (t % 4))) & 0xFFFF);
      int best = 0;
      for (int t = 1; t < tables; ++t)
        if (cost[t] < cost[best]) best = t;
      selectors[g] = static_cast<unsigned char>(best);
      for (std::size_t i = from; i < to; ++i)
        ++table_freq[best][out[i]];
    }
    for (int t = 0; t < tables; ++t)
      code_lengths(table_freq[t], alpha, lengths[t]);
  }
  std::uint32_t codes[max_tables][max_alpha];
  for (int t = 0; t < tables; ++t)
    assign_codes(lengths[t], alpha, codes[t]);

  BitWriter bw(bits);
  bw.put(0x314159, 24);
  bw.put(0x265359, 24);
  bw.put(crc, 32);
  bw.put(0, 1); // not randomised
  bw.put(static_cast<std::uint32_t>(origin), 24);
  // The bytes in use: which of the 16 ranges of 16 hold any, then each such range's own map.
  std::uint32_t ranges = 0;
  for (int r = 0; r < 16; ++r)
    for (int c = 0; c < 16; ++c)
      if (used[r * 16 + c]) ranges |= 1u << (15 - r);
  bw.put(ranges, 16);
  for (int r = 0; r < 16; ++r) {
    if (!(ranges & (1u << (15 - r)))) continue;
    std::uint32_t map = 0;
    for (int c = 0; c < 16; ++c)
      if (used[r * 16 + c]) map |= 1u << (15 - c);
    bw.put(map, 16);
  }
  bw.put(static_cast<std::uint32_t>(tables), 3);
  bw.put(static_cast<std::uint32_t>(groups), 15);
  // The selectors, moved to front, each as that many one bits and a zero.
  {
    unsigned char order[max_tables];
    for (int t = 0; t < max_tables; ++t)
      order[t] = static_cast<unsigned char>(t);
    for (std::size_t g = 0; g < groups; ++g) {
      const unsigned char s = selectors[g];
      int j = 0;
      while (order[j] != s)
        ++j;
      std::memmove(order + 1, order, static_cast<std::size_t>(j));
      order[0] = s;
      bw.put(((1u << j) - 1) << 1, static_cast<unsigned>(j + 1));
    }
  }
  // Each table's lengths as steps from the one before: 10 up, 11 down, 0 to end a symbol.
  for (int t = 0; t < tables; ++t) {
    int current = lengths[t][0];
    bw.put(static_cast<std::uint32_t>(current), 5);
    for (int s = 0; s < alpha; ++s) {
      for (; current < lengths[t][s]; ++current)
        bw.put(2, 2);
      for (; current > lengths[t][s]; --current)
        bw.put(3, 2);
      bw.put(0, 1);
    }
  }
  for (std::size_t g = 0; g < groups; ++g) {
    const std::size_t from = g * group_size, to = std::min(count, from + group_size);
    const unsigned char* len = lengths[selectors[g]];
    const std::uint32_t* code = codes[selectors[g]];
    for (std::size_t i = from; i < to; ++i)
      bw.put(code[out[i]], len[out[i]]);
  }
  bit_count = bw.finish();
}

} // namespace kv::archive::bzip2
