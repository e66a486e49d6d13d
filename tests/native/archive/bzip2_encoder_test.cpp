/*
 * Checks the export's bzip2 encoder. BlockCutter splits the input into blocks, compress_block
 * codes each one, and StreamJoiner writes them behind a header as one stream. libbz2 and `bzip2
 * -t` must both accept that stream and decode it back to the input. encode() also checks that the
 * blocks' input sizes and CRC-32s, joined with crc32_combine, match the whole input. It also
 * checks that the stream does not depend on the piece size the input is fed in. Other tests drive
 * encode_block directly with coded blocks of chosen sizes, and test the block CRC.
 */
#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <random>

#include "archive/bzip2_blocks.h"
#include "archive/bzip2_encoder.h"
#include "support/archive_fixtures.h"

namespace kv::archive::test {
namespace {

// `input` cut into blocks and compressed as the export does, fed in pieces of `piece` bytes.
std::string encode(const std::string& input, std::size_t piece = 1 << 20) {
  bzip2::BlockCutter cutter;
  std::vector<bzip2::CodedBlock> blocks;
  // The input goes in pieces of `piece` bytes, the last one shorter. The cutter must give the same
  // blocks whatever the split.
  for (std::size_t at = 0; at < input.size(); at += piece)
    cutter.feed(reinterpret_cast<const unsigned char*>(input.data()) + at, std::min(piece, input.size() - at),
                blocks);
  if (auto last = cutter.finish(); !last.symbols.empty()) blocks.push_back(std::move(last));
  std::string out;
  bzip2::StreamJoiner joiner(out);
  std::uint32_t crc32 = 0;
  std::uint64_t size = 0;
  for (const auto& block : blocks) {
    const auto bits = bzip2::compress_block(block);
    EXPECT_TRUE(bits.ok);
    // crc32_combine joins the running CRC with each block's CRC over input_size bytes. This way
    // the per-block CRCs add up to the whole input's CRC-32 without reading it again.
    crc32 = static_cast<std::uint32_t>(
        crc32_combine(crc32, bits.input_crc32, static_cast<z_off_t>(bits.input_size)));
    size += bits.input_size;
    joiner.add(bits);
  }
  joiner.finish();
  EXPECT_EQ(size, input.size());
  EXPECT_EQ(crc32, crc32_z(0, reinterpret_cast<const Bytef*>(input.data()), input.size()))
      << "the blocks' CRC-32s add up to the input's";
  return out;
}

// What libbz2's decoder makes of a stream; nullopt when it refuses it.
std::optional<std::string> libbz2_unpack(const std::string& packed, std::size_t expected) {
  // One byte beyond `expected`, so an overlong output shows as a longer string.
  std::string out(expected + 1, '\0');
  auto size = static_cast<unsigned>(out.size());
  if (BZ2_bzBuffToBuffDecompress(out.data(), &size, const_cast<char*>(packed.data()),
                                 static_cast<unsigned>(packed.size()), 0, 0) != BZ_OK)
    return std::nullopt;
  out.resize(size);
  return out;
}

// The stream decoded by libbz2 and tested by `bzip2 -t`.
void expect_valid(const std::string& packed, const std::string& input) {
  ASSERT_GE(packed.size(), 4u);
  // Every stream here must start with the level-6 header, whatever its input.
  EXPECT_EQ(packed.substr(0, 4), "BZh6");
  const auto unpacked = libbz2_unpack(packed, input.size());
  ASSERT_TRUE(unpacked.has_value()) << "libbz2 refused the stream";
  EXPECT_TRUE(*unpacked == input) << "libbz2 decoded other bytes";
  TempDir dir;
  write_file(dir.str("s.bz2"), packed);
  std::string out;
  // `bzip2 -t` tests the file with the command-line tool; its output is captured and shown on
  // failure.
  EXPECT_EQ(run("bzip2 -t '" + dir.str("s.bz2") + "' 2>&1", &out), 0) << out;
}

// Float32 A-scans as the engine writes them: zeros but for a few damped echoes, some noise.
std::string engine_like(std::size_t scans, std::size_t samples, unsigned seed) {
  // Each scan gets 0 to 2 echoes of 80 samples shaped as a damped sine, and every seventh scan
  // gets one tiny value. `samples` must be above 80 for the echo position to be drawn.
  std::mt19937 rng(seed);
  std::vector<float> data(scans * samples, 0.0f);
  for (std::size_t s = 0; s < scans; ++s) {
    const int echoes = static_cast<int>(rng() % 3);
    for (int e = 0; e < echoes; ++e) {
      const std::size_t at = rng() % (samples - 80);
      const float amplitude = static_cast<float>(rng() % 1000) / 1000.0f;
      for (std::size_t k = 0; k < 80; ++k)
        data[s * samples + at + k] =
            amplitude * std::exp(-0.05f * static_cast<float>(k)) * std::sin(0.7f * static_cast<float>(k));
    }
    if (s % 7 == 0) data[s * samples + rng() % samples] = 1e-7f;
  }
  return std::string(reinterpret_cast<const char*>(data.data()), data.size() * sizeof(float));
}

// The shortest prefix of `input` on whose last byte the first block fills.
std::size_t first_block_end(const std::string& input) {
  // Feeds one byte at a time and stops at the first byte after which the cutter has put out a
  // block. Returns the input size when no block ever fills.
  bzip2::BlockCutter cutter;
  std::vector<bzip2::CodedBlock> blocks;
  for (std::size_t i = 0; i < input.size(); ++i) {
    cutter.feed(reinterpret_cast<const unsigned char*>(input.data()) + i, 1, blocks);
    if (!blocks.empty()) return i + 1;
  }
  return input.size();
}

TEST(Bzip2Encoder, EveryStreamIsReadByLibbz2AndBzip2) {
  const std::string random = random_bytes(2'500'000, 7);
  // full is where the first block of `random` fills; cases below sit at, just before and just
  // after that edge.
  const std::size_t full = first_block_end(random);
  std::string all_bytes;
  for (int i = 0; all_bytes.size() < 1'500'000; ++i)
    all_bytes += static_cast<char>((i * 7 + i / 256) & 0xFF);
  std::string runs; // runs of every length around the coder's limits of 4 and 255
  std::mt19937 rng(3);
  while (runs.size() < 3'000'000) {
    // Runs of 0 to 599 'a's or 'b's, each followed by one random byte.
    runs.append(rng() % 600, "ab"[rng() % 2]);
    runs += static_cast<char>(rng());
  }
  std::string exact_runs; // runs of exactly 4, 5, 255 and 256 bytes, over block ends
  for (int i = 0; exact_runs.size() < 2'000'000; ++i)
    exact_runs.append(std::vector<std::size_t>{4, 5, 255, 256}[i % 4], static_cast<char>('a' + i % 3));
  std::string text;
  for (int i = 0; text.size() < 1'000'000; ++i)
    text += "Signal " + std::to_string(i) + " at X = " + std::to_string(i % 97) + "\n";
  // Three million zeros, then 10,000 random bytes.
  const std::string zeros_then_random = std::string(3'000'000, '\0') + random.substr(0, 10'000);
  struct Case {
    const char* what;
    std::string input;
  };
  const std::vector<Case> cases{
      {"no input", ""},
      {"one byte", "a"},
      {"two bytes", "ab"},
      {"random data over five blocks", random},
      {"zeros over two blocks (each block codes about 30 MB)", std::string(40'000'000, '\0')},
      {"one byte repeated, shorter than a run", "qqq"},
      {"one byte repeated 1,000,000 times", std::string(1'000'000, 'x')},
      {"engine-like floats", engine_like(6'000, 2'000, 5)},
      {"periodic ab",
       [] {
         std::string s;
         while (s.size() < 1'300'000)
           s += "ab";
         return s;
       }()},
      {"periodic of period 3, length not a multiple",
       [] {
         std::string s;
         while (s.size() < 700'001)
           s += "xyz";
         return s + "xy";
       }()},
      {"periodic zeros and a marker (the run coder's period of five)",
       [] {
         std::string s;
         while (s.size() < 8'000'000)
           s += std::string(259, '\0') + "\1";
         return s;
       }()},
      {"all 256 bytes", all_bytes},
      {"runs of every length", runs},
      {"runs of exactly 4, 5, 255 and 256 bytes", exact_runs},
      {"text", text},
      {"zeros, then random", zeros_then_random},
      {"a block that fills on the last byte", random.substr(0, full)},
      {"one byte short of a full block", random.substr(0, full - 1)},
      {"one byte after a full block", random.substr(0, full + 1)},
      {"a run straddling the block's end", random.substr(0, full - 2) + std::string(300, 'q') + "r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string packed = encode(c.input);
    expect_valid(packed, c.input);
    // 4,093 is an odd prime, so the cuts fall at uneven points. The stream must still come out
    // byte for byte as with 1 MiB pieces.
    EXPECT_TRUE(encode(c.input, 4093) == packed) << "the pieces the input comes in do not matter";
  }
}

// A single block of a given coded size, straight through the block coder: any bytes are a
// coded block, since a count may follow any four equal bytes.
std::string expanded(const std::string& coded) {
  // Reverses the run coder: after four equal bytes the next byte is a count, and that many more
  // copies of the last byte follow. For example, "aaaa\x02b" traces to six a's, then b. A count of
  // 0 adds nothing.
  std::string out;
  int same = 0;
  unsigned char last = 0;
  for (unsigned char c : coded) {
    if (same == 4) {
      out.append(c, static_cast<char>(last));
      same = 0;
      continue;
    }
    // same counts equal bytes in a row. It restarts at 1 on a new byte, or on the first byte after
    // a count.
    same = (same > 0 && c == last) ? same + 1 : 1;
    last = c;
    out += static_cast<char>(c);
  }
  return out;
}

TEST(Bzip2Encoder, BlocksOfEverySizeUpToTheLevelsLimit) {
  const std::string random = random_bytes(600'000, 21);
  std::string skewed = random; // few distinct bytes and long equal stretches
  for (std::size_t i = 0; i < skewed.size(); ++i)
    skewed[i] = static_cast<char>((static_cast<unsigned char>(random[i]) % 5 == 0) ? random[i] & 3 : 0);
  struct Case {
    const char* what;
    std::string coded;
  };
  const std::vector<Case> cases{
      {"1 byte", random.substr(0, 1)},
      {"49 bytes (one group of symbols)", random.substr(0, 49)},
      {"599,999 bytes", random.substr(0, 599'999)},
      {"600,000 bytes, the most a level-6 block holds", random},
      {"600,000 skewed bytes", skewed},
      {"600,000 equal bytes", std::string(600'000, '\7')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string input = expanded(c.coded);
    // c.coded is taken as the run-coded block itself, and `input` is what a decoder should give
    // back from it.
    const auto* block = reinterpret_cast<const unsigned char*>(c.coded.data());
    // The block CRC is taken over the expanded bytes, not the coded ones.
    const std::uint32_t crc = bzip2::crc_end(bzip2::crc_update(
        bzip2::crc_start, reinterpret_cast<const unsigned char*>(input.data()), input.size()));
    bzip2::BlockBits bits;
    // encode_block writes the block's bits into bits.bytes and their length into bits.bit_count.
    // The CRC is stored in bits as well before the joiner adds the block.
    bzip2::encode_block(block, c.coded.size(), crc, bits.bytes, bits.bit_count);
    bits.crc = crc;
    std::string packed;
    bzip2::StreamJoiner joiner(packed);
    joiner.add(bits);
    joiner.finish();
    expect_valid(packed, input);
  }
}

TEST(Bzip2Encoder, BlockCrcIsTheFormats) {
  // The check value of the CRC that the format uses, over "123456789".
  const std::string digits = "123456789";
  const auto* p = reinterpret_cast<const unsigned char*>(digits.data());
  EXPECT_EQ(bzip2::crc_end(bzip2::crc_update(bzip2::crc_start, p, digits.size())), 0xFC891918u);
  // Taken in pieces of any size, the same.
  std::uint32_t crc = bzip2::crc_start;
  // Pieces of 2 bytes, the last one only 1, since nine digits do not split evenly.
  for (std::size_t i = 0; i < digits.size(); i += 2)
    crc = bzip2::crc_update(crc, p + i, std::min<std::size_t>(2, digits.size() - i));
  EXPECT_EQ(bzip2::crc_end(crc), 0xFC891918u);
}

} // namespace
} // namespace kv::archive::test
