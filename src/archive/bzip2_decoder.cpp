#include "archive/bzip2_decoder.h"

#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "archive/bzip2_blocks.h"
#include "base/workers.h"

namespace kv::archive {

namespace bzip2 {

namespace {

constexpr std::size_t chunk_size = 1 << 20;
// Decoded bytes are taken this much at a time. A run as long as a window of this many
// bytes is kept as a run; shorter ones stay literals, at most a few times a block's size.
constexpr std::size_t piece_size = 1 << 20;
constexpr std::size_t run_window = 16;
constexpr std::uint64_t header_bits = 32;
constexpr unsigned end_bits = 48 + 32; // the end-of-stream magic and the stream CRC

// The longest a block's bits can be at a level: every symbol at the longest code, and the
// tables.
std::size_t longest_block_bytes(int level) {
  return static_cast<std::size_t>(level) * 100000 * 3 + (64 << 10);
}

using Decoded = ParallelDecoder::Decoded;

// Decodes the block whose `bit_count` bits start at bit `first_bit` of `bytes`, as a
// one-block stream: the stream header, the block, the end magic and the block's CRC as the
// stream's. libbz2 checks that the block ends exactly there and that its CRC matches.
std::string one_block_stream(const unsigned char* bytes, std::uint64_t first_bit, std::uint64_t bit_count,
                             int level, std::uint32_t& block_crc) {
  block_crc = static_cast<std::uint32_t>(bits_at(bytes, first_bit + 48, 32));
  std::string stream;
  stream.reserve(static_cast<std::size_t>(bit_count / 8) + 32);
  StreamJoiner joiner(stream, level);
  joiner.add(bytes, first_bit, bit_count, block_crc);
  joiner.finish();
  return stream;
}

// Appends the `n` bytes of `p` to the block, its long runs as runs.
void keep_runs(Decoded& d, const unsigned char* p, std::size_t n) {
  std::size_t read = 0, literal_start = 0;
  const auto keep_literals = [&](std::size_t up_to) {
    d.literals.insert(d.literals.end(), p + literal_start, p + up_to);
  };
  while (read + run_window <= n) {
    const std::uint64_t same = 0x0101010101010101ull * p[read];
    std::uint64_t a, b;
    std::memcpy(&a, p + read, 8);
    std::memcpy(&b, p + read + 8, 8);
    if (a != same || b != same) {
      read += run_window;
      continue;
    }
    keep_literals(read);
    const unsigned char byte = p[read];
    std::size_t stop = read + run_window;
    for (std::uint64_t w; stop + 8 <= n && (std::memcpy(&w, p + stop, 8), w == same);)
      stop += 8;
    while (stop < n && p[stop] == byte)
      ++stop;
    const std::size_t at = d.literals.size();
    if (!d.runs.empty() && d.runs.back().literal_end == at && d.runs.back().byte == byte)
      d.runs.back().length += stop - read;
    else
      d.runs.push_back({at, stop - read, byte});
    read = literal_start = stop;
  }
  keep_literals(n);
}

Decoded decode_block(const std::vector<unsigned char>& bytes, std::uint64_t first_bit,
                     std::uint64_t bit_count, int level) {
  Decoded result;
  if (bit_count < end_bits) return result;
  const std::string stream = one_block_stream(bytes.data(), first_bit, bit_count, level, result.block_crc);
  bz_stream bz{};
  keep_memory(bz);
  if (BZ2_bzDecompressInit(&bz, 0, 0) != BZ_OK) return result;
  bz.next_in = const_cast<char*>(stream.data());
  bz.avail_in = static_cast<unsigned>(stream.size());
  // Each worker decodes into a piece of its own, so that no block's memory is cleared first.
  thread_local std::vector<unsigned char> piece(piece_size);
  result.literals.reserve(static_cast<std::size_t>(level) * 100000);
  std::uint32_t crc = 0;
  int rc = BZ_OK;
  while (rc == BZ_OK) {
    bz.next_out = reinterpret_cast<char*>(piece.data());
    bz.avail_out = static_cast<unsigned>(piece.size());
    rc = BZ2_bzDecompress(&bz);
    const std::size_t n = piece.size() - bz.avail_out;
    crc = static_cast<std::uint32_t>(crc32_z(crc, piece.data(), n));
    result.size += n;
    keep_runs(result, piece.data(), n);
    if (rc == BZ_OK && bz.avail_in == 0 && n == 0) rc = BZ_UNEXPECTED_EOF;
  }
  BZ2_bzDecompressEnd(&bz);
  if (rc != BZ_STREAM_END) return Decoded{};
  result.crc32 = crc;
  result.ok = true;
  return result;
}

} // namespace

ParallelDecoder::ParallelDecoder(Source source, DecoderOptions options)
    : source_(std::move(source)), options_(std::move(options)),
      cancelled_(std::make_shared<std::atomic<bool>>(false)) {
  std::sort(options_.extra_starts.begin(), options_.extra_starts.end());
}

void ParallelDecoder::start() {
  // The threads come with the first block: an entry that is only opened costs none. Each
  // entry takes every core: cores handed out once, at the start, left an entry that started
  // while a short one held them on one core for the rest of its length.
  threads_ = options_.threads > 0 ? options_.threads : core_count();
  window_limit_ = 2 * static_cast<std::size_t>(threads_) + 2;
  pool_ = std::make_unique<WorkerPool>(threads_);
}

ParallelDecoder::~ParallelDecoder() {
  cancelled_->store(true);
  pool_.reset();
}

bool ParallelDecoder::pull() {
  if (input_done_) return false;
  if (!pool_) start();
  const std::size_t before = tail_.size();
  tail_.resize(before + chunk_size);
  const auto n = source_(tail_.data() + before, chunk_size);
  tail_.resize(before + (n.ok() ? n.value() : 0));
  if (!n.ok()) {
    input_error_ = n.error().empty() ? "the compressed data cannot be read" : n.error();
    input_done_ = true;
  } else if (n.value() == 0) {
    input_done_ = true;
  }
  if (level_ == 0 && tail_start_ == 0 && (tail_.size() >= 4 || input_done_)) {
    if (tail_.size() < 4 || tail_[0] != 'B' || tail_[1] != 'Z' || tail_[2] != 'h' || tail_[3] < '1' ||
        tail_[3] > '9') {
      if (input_error_.empty()) input_error_ = "not a bzip2 stream";
      input_done_ = true;
      tail_.clear();
      return false;
    }
    level_ = tail_[3] - '0';
    scanned_ = 4;
  }
  if (level_ == 0) return !input_done_;
  const std::uint64_t end = tail_start_ + tail_.size();
  // A start is looked for where the six bytes and the shift that it needs are all in.
  scan(input_done_ ? end : (end >= 7 ? end - 7 : 0));
  if (input_done_) {
    if (open_start_) close_segment(end * 8);
    open_start_.reset();
  } else if (tail_.size() > longest_block_bytes(level_) + chunk_size) {
    // No block can be this long: what comes is not bzip2 data.
    input_error_ = "the bzip2 data is corrupt";
    input_done_ = true;
  }
  return !input_done_;
}

void ParallelDecoder::scan(std::uint64_t up_to_byte) {
  // The two bytes after the first one of a start hold one of 16 patterns (two magic numbers at
  // eight shifts): those are looked up first, in a table of one bit per pattern that stays in
  // the nearest cache, the whole magic number only where one stands. Every compressed byte
  // passes here on the one thread that feeds the others.
  static const std::array<std::uint64_t, 1024> second_bytes = [] {
    std::array<std::uint64_t, 1024> table{};
    for (const std::uint64_t magic : {block_magic, end_magic})
      for (unsigned shift = 0; shift < 8; ++shift) {
        const auto key = static_cast<std::size_t>((magic >> (24 + shift)) & 0xFFFF);
        table[key >> 6] |= 1ull << (key & 63);
      }
    return table;
  }();
  const std::uint64_t end = tail_start_ + tail_.size();
  const auto at = [&](std::uint64_t byte) -> unsigned {
    return byte < end ? tail_[static_cast<std::size_t>(byte - tail_start_)] : 0u;
  };
  const auto extra_before = [&](std::uint64_t bit) {
    while (next_extra_ < options_.extra_starts.size() && options_.extra_starts[next_extra_] < bit) {
      const std::uint64_t extra = options_.extra_starts[next_extra_++];
      if (extra >= scanned_ * 8) found(extra, false);
    }
  };
  const auto candidate = [&](std::uint64_t i, std::uint64_t word) {
    for (unsigned shift = 0; shift < 8; ++shift) {
      const std::uint64_t bits = (word >> (16 - shift)) & 0xFFFFFFFFFFFFull;
      if (bits != block_magic && bits != end_magic) continue;
      extra_before(i * 8 + shift);
      found(i * 8 + shift, bits == end_magic);
    }
  };
  // Where all eight bytes of a word are in, they are read straight from the input; a start
  // found there cuts a segment, which moves the input, so the pointer is taken again after.
  std::uint64_t i = scanned_;
  while (i < up_to_byte && i + 8 <= end) {
    const std::uint64_t stop = std::min(up_to_byte, end - 7);
    const unsigned char* p = tail_.data() + (i - tail_start_);
    const unsigned char* const last = tail_.data() + (stop - tail_start_);
    for (; p < last; ++p) {
      const unsigned key = (static_cast<unsigned>(p[1]) << 8) | p[2];
      if ((second_bytes[key >> 6] >> (key & 63)) & 1u) break;
    }
    i = tail_start_ + static_cast<std::uint64_t>(p - tail_.data());
    if (p == last) break;
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    candidate(i, __builtin_bswap64(word));
    ++i;
  }
  for (; i < up_to_byte; ++i) {
    const unsigned key = (at(i + 1) << 8) | at(i + 2);
    if (!((second_bytes[key >> 6] >> (key & 63)) & 1u)) continue;
    std::uint64_t word = 0;
    for (unsigned k = 0; k < 8; ++k)
      word = (word << 8) | at(i + k);
    candidate(i, word);
  }
  if (up_to_byte > scanned_) {
    extra_before(up_to_byte * 8);
    scanned_ = up_to_byte;
  }
}

void ParallelDecoder::found(std::uint64_t bit, bool stream_end) {
  if (bit < header_bits) return;
  if (open_start_) {
    if (bit == *open_start_) return;
    // The stream CRC that follows the end magic is not searched.
    if (open_is_end_ && bit < *open_start_ + end_bits) return;
    close_segment(bit);
  }
  open_start_ = bit;
  open_is_end_ = stream_end;
}

void ParallelDecoder::close_segment(std::uint64_t end) {
  Segment segment;
  segment.start = *open_start_;
  segment.end = end;
  segment.stream_end = open_is_end_;
  const std::size_t from = static_cast<std::size_t>(segment.start / 8 - tail_start_);
  const std::size_t to = static_cast<std::size_t>((end + 7) / 8 - tail_start_);
  auto bytes = std::make_shared<std::vector<unsigned char>>(tail_.begin() + static_cast<std::ptrdiff_t>(from),
                                                            tail_.begin() + static_cast<std::ptrdiff_t>(to));
  segment.bytes = bytes;
  if (!segment.stream_end) {
    auto task = std::make_shared<std::packaged_task<Decoded()>>([bytes, first = segment.start % 8,
                                                                 count = end - segment.start, level = level_,
                                                                 cancelled = cancelled_] {
      if (cancelled->load()) return Decoded{};
      return decode_block(*bytes, first, count, level);
    });
    segment.decoded = task->get_future();
    pool_->submit([task] { (*task)(); });
  }
  window_.push_back(std::move(segment));
  const std::size_t drop = static_cast<std::size_t>(end / 8 - tail_start_);
  tail_.erase(tail_.begin(), tail_.begin() + static_cast<std::ptrdiff_t>(drop));
  tail_start_ = end / 8;
}

void ParallelDecoder::fill() {
  if (!pool_) start();
  while (!input_done_ && window_.size() < window_limit_)
    pull();
}

bool ParallelDecoder::fail(std::string text) {
  failed_ = std::move(text);
  return false;
}

bool ParallelDecoder::take_block() {
  for (;;) {
    fill();
    // Segments that begin inside a block already taken began at a false start.
    while (!window_.empty() && window_.front().start < chain_)
      window_.pop_front();
    if (!window_.empty()) break;
    if (input_done_) return fail(!input_error_.empty() ? input_error_ : "the bzip2 stream ends early");
  }
  Segment segment = std::move(window_.front());
  window_.pop_front();
  if (segment.start != chain_) return fail("the bzip2 data is corrupt");
  const auto& bytes = *segment.bytes;
  const std::uint64_t first = segment.start % 8;
  if (segment.stream_end) {
    if (segment.end - segment.start < end_bits)
      return fail(!input_error_.empty() ? input_error_ : "the bzip2 stream ends early");
    if (bits_at(bytes.data(), first + 48, 32) != combined_) return fail("bzip2 stream CRC mismatch");
    finished_ = true;
    return true;
  }

  Decoded decoded = segment.decoded.get();
  std::uint64_t end = segment.end;
  if (!decoded.ok) {
    // A false start inside the block may have cut it short: the block goes on into the next
    // segments, up to the longest a block can be.
    std::vector<unsigned char> merged = bytes;
    const std::size_t limit = longest_block_bytes(level_);
    std::size_t joined = 0;
    for (;;) {
      while (joined >= window_.size() && !input_done_)
        pull();
      if (joined >= window_.size() || merged.size() > limit)
        return fail(!input_error_.empty() && joined >= window_.size() ? input_error_
                                                                      : "bzip2 block CRC or data error");
      const Segment& next = window_[joined++];
      merged.resize(static_cast<std::size_t>(next.start / 8 - segment.start / 8));
      merged.insert(merged.end(), next.bytes->begin(), next.bytes->end());
      end = next.end;
      decoded = decode_block(merged, first, end - segment.start, level_);
      if (decoded.ok) break;
    }
    window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(joined));
  }
  chain_ = end;
  combined_ = combine_crc(combined_, decoded.block_crc);
  crc32_ =
      static_cast<std::uint32_t>(crc32_combine(crc32_, decoded.crc32, static_cast<z_off_t>(decoded.size)));
  current_ = std::move(decoded);
  literal_ = 0;
  run_ = 0;
  run_left_ = current_.runs.empty() ? 0 : current_.runs[0].length;
  return true;
}

std::size_t ParallelDecoder::serve(unsigned char* out, std::size_t size) {
  std::size_t n = 0;
  const auto& runs = current_.runs;
  while (n < size) {
    const std::size_t literal_end = run_ < runs.size() ? runs[run_].literal_end : current_.literals.size();
    if (literal_ < literal_end) {
      const std::size_t take = std::min(size - n, literal_end - literal_);
      std::memcpy(out + n, current_.literals.data() + literal_, take);
      literal_ += take;
      n += take;
      continue;
    }
    if (run_ >= runs.size()) break;
    const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(size - n, run_left_));
    std::memset(out + n, runs[run_].byte, take);
    n += take;
    run_left_ -= take;
    if (run_left_ == 0 && ++run_ < runs.size()) run_left_ = runs[run_].length;
  }
  return n;
}

Result<std::size_t> ParallelDecoder::read(unsigned char* out, std::size_t size) {
  if (!failed_.empty()) return Failure{failed_};
  if (size == 0) return std::size_t{0};
  for (;;) {
    if (const std::size_t n = serve(out, size); n > 0) return n;
    current_ = Decoded{};
    literal_ = run_ = 0;
    run_left_ = 0;
    if (finished_) return std::size_t{0};
    if (!take_block()) return Failure{failed_};
  }
}

} // namespace bzip2

bool worth_splitting_bzip2(std::uint64_t compressed_size, unsigned threads) {
  return compressed_size >= (256u << 10) && (threads > 0 ? threads : core_count()) > 1;
}

} // namespace kv::archive
