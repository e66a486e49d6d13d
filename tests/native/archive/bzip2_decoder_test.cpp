/*
 * Checks the parallel bzip2 decoder against libbz2's sequential decode. Inputs with long runs and
 * planted 48-bit magic patterns are packed by libbz2, by the bzip2 program and by the export's own
 * block coder. They are then decoded through parallel_unpack, which feeds the stream in
 * 65,537-byte pieces that cut across blocks. Other tests plant false block starts through
 * DecoderOptions, or flip single bits at offsets taken from the `starts` that export_pack records,
 * and check that only a prefix of the true data comes out before a failure. The import tests build
 * zip archives around large entries and compare the written files, and EntryReader, with libzip's
 * own decode.
 */
#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <functional>
#include <optional>
#include <random>

#include "archive/bzip2_blocks.h"
#include "archive/bzip2_decoder.h"
#include "archive/entry_reader.h"
#include "archive/import.h"
#include "support/archive_fixtures.h"

namespace kv::archive::test {
namespace {

// Random bytes with the block and end-of-stream magic numbers standing in them, byte-aligned
// and at every bit shift.
std::string with_magic_numbers(std::size_t size) {
  // Fixed seeds, 7 for the bytes and 8 for the spacing, make every run build the same data.
  std::string s = random_bytes(size, 7);
  std::mt19937 rng(8);
  std::size_t at = 0;
  // Patterns are spaced 997 to 5,996 bytes apart. The loop stops 16 bytes before the end, so the
  // 48 bits (6 bytes) plus a shift of up to 7 bits always fit. k alternates between the two
  // magics.
  for (unsigned k = 0; at + 16 < size; ++k, at += 997 + rng() % 5000) {
    const std::uint64_t magic = k % 2 ? bzip2::block_magic : bzip2::end_magic;
    // The shift cycles through 0 to 7 with k: for example, k = 3 starts the pattern 3 bits into
    // byte `at`.
    const std::size_t first = at * 8 + k % 8;
    // Bits are written most significant first. Pattern bit j, counted from the top of 48, goes to
    // stream bit first + j, whose mask within its byte is 0x80 >> (bit % 8).
    for (unsigned j = 0; j < 48; ++j) {
      const std::size_t bit = first + j;
      const auto mask = static_cast<char>(0x80 >> (bit % 8));
      if ((magic >> (47 - j)) & 1)
        s[bit / 8] = static_cast<char>(s[bit / 8] | mask);
      else
        s[bit / 8] = static_cast<char>(s[bit / 8] & ~mask);
    }
  }
  return s;
}

// Zeros with a little noise: blocks that decode to far more than they hold.
std::string long_runs() {
  // 24 MiB of zeros with the same 1,000 random bytes laid at 0, 5, 10, 15 and 20 MiB.
  std::string s(24u << 20, '\0');
  const std::string noise = random_bytes(1000, 9);
  for (std::size_t at = 0; at + noise.size() < s.size(); at += 5u << 20)
    s.replace(at, noise.size(), noise);
  return s;
}

std::string libbz2_pack(const std::string& data, int level) {
  // Room for the input plus 1% plus 600 bytes. On return `size` holds the bytes written, hence the
  // resize below.
  auto size = static_cast<unsigned>(data.size() + data.size() / 100 + 600);
  std::string out(size, '\0');
  // The last two arguments are verbosity 0 and work factor 0.
  EXPECT_EQ(BZ2_bzBuffToBuffCompress(out.data(), &size, const_cast<char*>(data.data()),
                                     static_cast<unsigned>(data.size()), level, 0, 0),
            BZ_OK);
  out.resize(size);
  return out;
}

std::string command_pack(const std::string& data, int level) {
  // The data is packed by the bzip2 program through files in a temporary folder, so the stream
  // comes from a second compressor.
  TempDir dir;
  write_file(dir.path() / "in", data);
  EXPECT_EQ(run("bzip2 -" + std::to_string(level) + " -c '" + dir.str("in") + "' > '" + dir.str("out") + "'"),
            0);
  return read_file(dir.path() / "out");
}

// The stream as the export writes it: blocks compressed on their own and joined; the bit
// offset of every block is put into `starts`.
std::string export_pack(const std::string& data, std::vector<std::uint64_t>* starts = nullptr) {
  // The cutter adds full blocks to `blocks` as it goes. finish() returns the tail block, which is
  // skipped when it holds no symbols.
  bzip2::BlockCutter cutter;
  std::vector<bzip2::CodedBlock> blocks;
  cutter.feed(reinterpret_cast<const unsigned char*>(data.data()), data.size(), blocks);
  if (auto last = cutter.finish(); !last.symbols.empty()) blocks.push_back(std::move(last));
  std::string out;
  bzip2::StreamJoiner joiner(out);
  // Offsets start at bit 32, after the 4-byte stream header, and advance by each block's
  // bit_count, so starts[i] is where block i begins.
  std::uint64_t at = 32;
  for (const auto& block : blocks) {
    const auto bits = bzip2::compress_block(block);
    EXPECT_TRUE(bits.ok);
    if (starts) starts->push_back(at);
    at += bits.bit_count;
    joiner.add(bits);
  }
  if (starts) starts->push_back(at); // the end-of-stream magic
  joiner.finish();
  return out;
}

// libbz2's own decode, front to back; nullopt when it fails.
std::optional<std::string> libbz2_unpack(const std::string& packed, std::size_t size) {
  // One byte of room beyond `size`, so output longer than expected shows as a longer string
  // instead of being cut to fit.
  std::string out(size + 1, '\0');
  auto produced = static_cast<unsigned>(out.size());
  if (BZ2_bzBuffToBuffDecompress(out.data(), &produced, const_cast<char*>(packed.data()),
                                 static_cast<unsigned>(packed.size()), 0, 0) != BZ_OK)
    return std::nullopt;
  out.resize(produced);
  return out;
}

// What parallel_unpack saw: the bytes read, whether reading reached a clean end, and the decoder's
// CRC-32, which is set only when ok.
struct Outcome {
  std::string data; // what was read, up to the end or the failure
  bool ok = false;
  std::uint32_t crc32 = 0;
};

// Decodes on three threads, the input given in pieces that do not fall on blocks.
Outcome parallel_unpack(const std::string& packed, bzip2::DecoderOptions options = {}) {
  std::size_t at = 0;
  // Zero threads in the options means three here; a count given by the caller stays as it is.
  if (options.threads == 0) options.threads = 3;
  bzip2::ParallelDecoder decoder(
      [&](unsigned char* out, std::size_t size) -> Result<std::size_t> {
        const std::size_t n = std::min({size, packed.size() - at, std::size_t{65537}});
        std::memcpy(out, packed.data() + at, n);
        at += n;
        return n;
      },
      std::move(options));
  Outcome outcome;
  // Reads of up to 8,192 bytes continue until read returns 0. The first error ends the loop with
  // ok still false and the bytes read so far kept.
  unsigned char buffer[8192];
  for (;;) {
    const auto n = decoder.read(buffer, sizeof buffer);
    if (!n.ok()) {
      EXPECT_FALSE(n.error().empty());
      // A failure stays a failure.
      EXPECT_FALSE(decoder.read(buffer, sizeof buffer).ok());
      return outcome;
    }
    if (n.value() == 0) break;
    outcome.data.append(reinterpret_cast<const char*>(buffer), n.value());
  }
  outcome.ok = true;
  // crc32() is taken only after a clean end; the tests compare it with zlib's CRC-32 of the input.
  outcome.crc32 = decoder.crc32();
  return outcome;
}

// zlib's CRC-32, the checksum a zip entry stores, used as the reference for the decoder's crc32().
std::uint32_t zip_crc(const std::string& data) {
  return static_cast<std::uint32_t>(crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

// Every input goes through every packer, 25 streams in all. Each stream is first checked to
// round-trip through libbz2, so a parallel mismatch points at the decoder.
TEST(ParallelBzip2, DecodesWhatEveryCompressorMakesAsLibbz2Does) {
  const std::vector<std::pair<std::string, std::string>> inputs = {
      {"empty", ""},
      {"short", "Signal 1 at X = 0 Y = 0 amplitude 0.5\n"},
      {"random, several blocks", random_bytes(2'500'000, 1)},
      {"magic numbers in the data", with_magic_numbers(1'500'000)},
      {"long runs", long_runs()},
  };
  const std::vector<std::pair<std::string, std::function<std::string(const std::string&)>>> packers = {
      {"libbz2 -1", [](const std::string& d) { return libbz2_pack(d, 1); }},
      {"libbz2 -9", [](const std::string& d) { return libbz2_pack(d, 9); }},
      {"bzip2 -1", [](const std::string& d) { return command_pack(d, 1); }},
      {"bzip2 -9", [](const std::string& d) { return command_pack(d, 9); }},
      {"export", [](const std::string& d) { return export_pack(d); }},
  };
  for (const auto& [label, input] : inputs) {
    for (const auto& [packer, pack] : packers) {
      SCOPED_TRACE(label + ", " + packer);
      const std::string packed = pack(input);
      const auto sequential = libbz2_unpack(packed, input.size());
      ASSERT_TRUE(sequential);
      ASSERT_EQ(*sequential, input);
      const Outcome parallel = parallel_unpack(packed);
      EXPECT_TRUE(parallel.ok);
      EXPECT_TRUE(parallel.data == *sequential) << parallel.data.size() << " bytes of " << input.size();
      EXPECT_EQ(parallel.crc32, zip_crc(input));
    }
  }
}

// The options are built as {threads, starts to try}. Each false start is given alone on two
// threads, then all of them together on one thread, and the output must still be the whole input.
TEST(ParallelBzip2, PassesOverStartsThatDoNotChain) {
  const std::string input = random_bytes(1'400'000, 2);
  std::vector<std::uint64_t> starts;
  const std::string packed = export_pack(input, &starts);
  ASSERT_EQ(starts.size(), 4u) << "three blocks and the end";
  // total is the stream length in bits, so total - 1 is its last bit.
  const std::uint64_t total = packed.size() * 8;
  // Inside a block, just after a true start, just before the end magic and inside the stream
  // CRC: each cuts a block short or starts one nowhere.
  const std::vector<std::uint64_t> false_starts = {40,
                                                   starts[0] + 5000,
                                                   starts[1] + 1,
                                                   (starts[1] + starts[2]) / 2,
                                                   starts[2] + 81,
                                                   starts[3] - 3,
                                                   starts[3] + 60,
                                                   total - 1};
  for (const auto start : false_starts) {
    SCOPED_TRACE(start);
    const Outcome one = parallel_unpack(packed, {2, {start}});
    EXPECT_TRUE(one.ok);
    EXPECT_TRUE(one.data == input);
  }
  const Outcome all = parallel_unpack(packed, {1, false_starts});
  EXPECT_TRUE(all.ok);
  EXPECT_TRUE(all.data == input);
}

TEST(ParallelBzip2, CorruptOrShortStreamsFailAsInLibbz2) {
  const std::string input = random_bytes(1'400'000, 3);
  std::vector<std::uint64_t> starts;
  const std::string packed = export_pack(input, &starts);
  // Flips one bit, counted most significant first within each byte, like the stream's own bits.
  const auto flip = [&](std::uint64_t bit) {
    std::string s = packed;
    s[bit / 8] = static_cast<char>(s[bit / 8] ^ (0x80 >> (bit % 8)));
    return s;
  };
  struct Case {
    std::string label;
    std::string packed;
    std::size_t whole; // bytes that come out whole before the failure, at least
  };
  // Offsets come from export_pack's starts. starts[i] + 48 is just past a block's 48-bit magic,
  // inside its CRC. starts[3] is the end magic, which the stream CRC follows.
  const std::vector<Case> cases = {
      {"block CRC", flip(starts[1] + 48 + 7), 1},
      {"first block's CRC", flip(starts[0] + 60), 0},
      {"block data", flip((starts[1] + starts[2]) / 2), 1},
      {"block magic", flip(starts[2] + 3), 1},
      {"stream CRC", flip(starts[3] + 48 + 20), input.size()},
      {"end magic", flip(starts[3] + 10), 1},
      {"truncated in the stream CRC", packed.substr(0, packed.size() - 3), input.size()},
      {"truncated in a block", packed.substr(0, packed.size() / 2), 1},
      {"header only", packed.substr(0, 4), 0},
      {"not bzip2", "PK\x03\x04 and then some", 0},
      {"bad level", "BZh0" + packed.substr(4), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case must be one that libbz2 rejects too, so the parallel decoder is held to the same
    // line.
    EXPECT_FALSE(libbz2_unpack(c.packed, input.size())) << "libbz2 takes it";
    const Outcome outcome = parallel_unpack(c.packed);
    EXPECT_FALSE(outcome.ok);
    // compare(0, n, data) == 0 holds only when the output is a prefix of the input, of whatever
    // length.
    EXPECT_TRUE(input.compare(0, outcome.data.size(), outcome.data) == 0) << "only true bytes come out";
    // The blocks before the damage come out: the first holds more than one byte.
    if (c.whole == 1)
      EXPECT_GT(outcome.data.size(), 100'000u);
    else
      EXPECT_GE(outcome.data.size(), c.whole);
  }
}

// Archives whose bzip2 entry is large enough to be decoded on all cores.
struct ZipSandbox {
  // Member order matters here: dir is declared first, so it exists before zip and dest are built
  // from it.
  TempDir dir;
  std::string zip = dir.str("Demo.bzip2");
  std::string dest = dir.str("dest");
  // Writes the entries as a zip at `zip` and imports it into `dest`, returning the import's
  // result.
  Result<std::string> import(const std::vector<RawEntry>& entries) {
    write_file(zip, build_zip(entries));
    return import_archive(zip, dest);
  }
  // Extracted run files land under simulations/Demo/run1 in the destination.
  std::string output(const std::string& rest) const { return dest + "/simulations/Demo/run1/" + rest; }
};

// The project file stored first in every archive below. It names one run path, written with
// backslashes.
const std::string kProject = project_json({"simulations\\Demo\\run1"});

TEST(ParallelBzip2Import, WritesLargeBzip2EntriesAsLibzipReadsThem) {
  const std::string random = random_bytes(3'000'000, 4), magic = with_magic_numbers(2'000'000);
  const std::string packed_random = command_pack(random, 1), packed_magic = export_pack(magic);
  // Both entries must pass worth_splitting_bzip2, or the test would not reach the parallel
  // decoder.
  ASSERT_TRUE(worth_splitting_bzip2(packed_random.size()) && worth_splitting_bzip2(packed_magic.size()));
  ZipSandbox s;
  // Method 12 is bzip2 in the zip format. The five-byte entry checks that a short bzip2 entry
  // still extracts beside the large ones.
  const auto r = s.import({RawEntry::stored("Demo.kvproj", kProject),
                           RawEntry::packed("run1/random.dat", 12, packed_random, random),
                           RawEntry::packed("run1/deep/magic.dat", 12, packed_magic, magic),
                           RawEntry::packed("run1/small.dat", 12, libbz2_pack("small", 9), "small")});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(read_file(s.output("random.dat")) == random);
  EXPECT_TRUE(read_file(s.output("deep/magic.dat")) == magic);
  EXPECT_EQ(read_file(s.output("small.dat")), "small");

  // libzip's own decode of the same entries, front to back, gives the same bytes.
  int error = 0;
  zip_t* archive = zip_open(s.zip.c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(archive, nullptr);
  // Indices 1 to 3 are the three packed entries; index 0 is the stored project file.
  for (std::uint64_t i = 1; i < 4; ++i) {
    zip_file_t* file = zip_fopen_index(archive, i, 0);
    ASSERT_NE(file, nullptr);
    std::string sequential;
    char buffer[65536];
    for (zip_int64_t n; (n = zip_fread(file, buffer, sizeof buffer)) > 0;)
      sequential.append(buffer, static_cast<std::size_t>(n));
    zip_fclose(file);
    // The importer's EntryReader must give the same bytes as zip_fread for each entry.
    auto reader = EntryReader::open(archive, i);
    ASSERT_TRUE(reader.ok()) << reader.error();
    std::string ours;
    for (;;) {
      const auto n = reader.value()->read(buffer, sizeof buffer);
      ASSERT_TRUE(n.ok()) << n.error();
      if (n.value() == 0) break;
      ours.append(buffer, n.value());
    }
    EXPECT_TRUE(ours == sequential) << i;
  }
  zip_close(archive);
}

// Each case damages one 2,000,000-byte entry: a flipped bit, a truncated stream, or a wrong CRC-32
// or size in the zip headers. The import must fail with the entry's message and leave no project
// file. The output file may hold only a prefix of the true data.
TEST(ParallelBzip2Import, DamagedLargeEntriesFailWithTheTextOfAnyDamagedEntry) {
  const std::string data = random_bytes(2'000'000, 5);
  std::vector<std::uint64_t> starts;
  const std::string packed = export_pack(data, &starts);
  const auto flip = [&](std::uint64_t bit) {
    std::string s = packed;
    s[bit / 8] = static_cast<char>(s[bit / 8] ^ (0x80 >> (bit % 8)));
    return s;
  };
  RawEntry wrong_crc = RawEntry::packed("run1/a.dat", 12, packed, data);
  // Flipping the low bit changes the stored CRC-32 while the stream itself stays valid.
  wrong_crc.crc ^= 1;
  RawEntry short_size = RawEntry::packed("run1/a.dat", 12, packed, data);
  // Declared sizes one below and one above the true size, with the stream intact.
  short_size.size = data.size() - 1;
  RawEntry long_size = RawEntry::packed("run1/a.dat", 12, packed, data);
  long_size.size = data.size() + 1;
  const std::vector<std::pair<std::string, RawEntry>> cases = {
      {"block CRC", RawEntry::packed("run1/a.dat", 12, flip(starts[2] + 50), data)},
      {"block data", RawEntry::packed("run1/a.dat", 12, flip(starts[1] + 9999), data)},
      {"stream CRC", RawEntry::packed("run1/a.dat", 12, flip(starts.back() + 48 + 31), data)},
      {"truncated", RawEntry::packed("run1/a.dat", 12, packed.substr(0, packed.size() - 40), data)},
      {"entry CRC-32", wrong_crc},
      {"declared smaller", short_size},
      {"declared larger", long_size},
  };
  for (const auto& [label, entry] : cases) {
    SCOPED_TRACE(label);
    // Every damaged entry, the truncated one included, must still be large enough to go through
    // the parallel decoder.
    ASSERT_TRUE(worth_splitting_bzip2(entry.data.size()));
    ZipSandbox s;
    const auto r = s.import({RawEntry::stored("Demo.kvproj", kProject), entry});
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(
        failed_with(r, "Failed to extract run1/a.dat to \"" + s.dest + "/simulations/Demo/run1/a.dat\""));
    // A failed import leaves no project file at the destination root.
    EXPECT_FALSE(fs::exists(s.dest + "/Demo.kvproj"));
    // The file holds the bytes decoded before the damage, and only true ones.
    const std::string written = read_file(s.output("a.dat"));
    EXPECT_TRUE(data.compare(0, written.size(), written) == 0);
  }
}

} // namespace
} // namespace kv::archive::test
