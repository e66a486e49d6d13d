/*
 * Checks that the Zip writer and the export give the same archive bytes with several workers as
 * with one, and that an exported entry's local header and data are complete. archive_of runs one
 * writer script against a fresh file and returns the bytes it leaves. The first test replays each
 * script with 1, 2 and 8 workers and compares the results. joined_blocks rebuilds the expected
 * bzip2 stream independently: it cuts the input into blocks, compresses each block alone and joins
 * the bits, so the exported entry can be matched against it.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <random>

#include "archive/bzip2_blocks.h"
#include "archive/export.h"
#include "archive/zip_writer.h"
#include "base/byte_order.h"
#include "support/archive_fixtures.h"
#include "support/result_text.h"

namespace kv::archive::test {
namespace {

// The same input cut into blocks, each compressed on its own, the bits joined.
std::string joined_blocks(const std::string& input, std::size_t piece) {
  // The cutter appends each block it completes to `blocks`; finish hands back the remainder, which
  // is kept only when it holds symbols, so an empty input yields no block at all.
  bzip2::BlockCutter cutter;
  std::vector<bzip2::CodedBlock> blocks;
  // The last piece is clamped: 2,500,000 bytes in 1,048,576-byte pieces feeds 1,048,576,
  // 1,048,576, then 402,848.
  for (std::size_t at = 0; at < input.size(); at += piece)
    cutter.feed(reinterpret_cast<const unsigned char*>(input.data()) + at, std::min(piece, input.size() - at),
                blocks);
  if (auto last = cutter.finish(); !last.symbols.empty()) blocks.push_back(std::move(last));
  std::string out;
  bzip2::StreamJoiner joiner(out);
  for (const auto& block : blocks) {
    const auto bits = bzip2::compress_block(block);
    // EXPECT rather than ASSERT, so a failed block is reported but still joined and the stream
    // stays complete for the comparison.
    EXPECT_TRUE(bits.ok);
    joiner.add(bits);
  }
  // Called once after every block is added, before `out` is returned.
  joiner.finish();
  return out;
}

// One archive written by a list of writer calls; the bytes of the file it leaves.
using Script = std::function<void(ZipWriter&)>;
std::string archive_of(const Script& script, unsigned workers) {
  // A new folder on each call, so runs never read one another's file.
  TempDir dir;
  const std::string zip = dir.str("a.zip");
  const int fd = ::open(zip.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  {
    // The inner scope destroys the writer before the descriptor is closed, so whatever it writes
    // when it goes (the second script never calls finish) is in the file that is read back.
    ZipWriter writer(fd, 0, workers);
    script(writer);
  }
  ::close(fd);
  return read_file(zip);
}

// An ASSERT inside a helper returns only from the helper; the calling script carries on after a
// failed write.
void write_in_pieces(ZipWriter& w, const std::string& data, std::size_t piece) {
  for (std::size_t at = 0; at < data.size(); at += piece)
    ASSERT_TRUE(w.write(data.data() + at, std::min(piece, data.size() - at)).ok());
}

TEST(ParallelZipWriter, WritesTheBytesThatOneCoreWrites) {
  // Made once and captured by reference, so every replay of a script writes identical input.
  const std::string random = random_bytes(1'700'000, 11);
  EntryOptions o;
  // Fixed stamps in every entry's options, so headers can differ only if the writers do.
  o.dos_date = 0x5a2f;
  o.dos_time = 0x7b12;
  EntryOptions stored = o;
  // Zip method 0 keeps the data stored, uncompressed.
  stored.method = 0;
  struct Case {
    const char* what;
    Script script;
  };
  const std::vector<Case> cases{
      {"folders, a multi-block file, an empty one and a file of zeros",
       [&](ZipWriter& w) {
         ASSERT_TRUE(w.add_folder("run1", o).ok());
         ASSERT_TRUE(w.start_file("run1/a.dat", o).ok());
         // 1,700,000 bytes in 100,003-byte writes: 16 full writes of 1,600,048 bytes, then one of
         // 99,952.
         write_in_pieces(w, random, 100'003);
         ASSERT_TRUE(w.start_file("run1/empty.txt", o).ok());
         ASSERT_TRUE(w.add_folder("run1/sub/", o).ok());
         ASSERT_TRUE(w.start_file("run1/sub/zeros.dat", o).ok());
         // 3,000,000 zeros: writes of 1,048,576, 1,048,576 and 902,848 bytes.
         write_in_pieces(w, std::string(3'000'000, '\0'), 1 << 20);
         ASSERT_TRUE(w.finish().ok());
       }},
      {"hundreds of small files, many in flight at once",
       [&](ZipWriter& w) {
         for (int i = 0; i < 300; ++i) {
           ASSERT_TRUE(w.start_file("f" + std::to_string(i), o).ok());
           // The largest slice starts at 299 × 997 = 298,103 and is 1000 + 299 × 37 = 12,063 bytes
           // long, well inside the 1,700,000 random bytes.
           write_in_pieces(w, random.substr(static_cast<std::size_t>(i) * 997, 1000 + i * 37), 512);
         }
       }}, // not finished: the writer completes the archive when it goes
      {"an entry dropped part-way and begun again, a repeated name refused",
       [&](ZipWriter& w) {
         ASSERT_TRUE(w.start_file("keep.dat", o).ok());
         write_in_pieces(w, random.substr(0, 900'000), 65536);
         ASSERT_TRUE(w.start_file("drop.dat", o).ok());
         write_in_pieces(w, random, 1 << 20);
         // After the abort, the name keep.dat is still taken but drop.dat is free again, as the
         // two calls below expect.
         w.abort_file();
         EXPECT_EQ(kv::test::error_of(w.start_file("keep.dat", o)),
                   "invalid Zip archive: Duplicate filename: keep.dat");
         ASSERT_TRUE(w.start_file("drop.dat", o).ok());
         write_in_pieces(w, "again", 5);
         ASSERT_TRUE(w.finish().ok());
       }},
      {"stored entries between compressed ones",
       [&](ZipWriter& w) {
         ASSERT_TRUE(w.start_file("a.dat", o).ok());
         write_in_pieces(w, random.substr(0, 700'000), 1 << 20);
         ASSERT_TRUE(w.start_file("b.bin", stored).ok());
         write_in_pieces(w, random.substr(5, 300'000), 70'000);
         ASSERT_TRUE(w.start_file("c.dat", o).ok());
         write_in_pieces(w, "tail", 4);
         ASSERT_TRUE(w.finish().ok());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // One worker gives the reference; the non-empty check stops two empty results from counting as
    // equal.
    const std::string one = archive_of(c.script, 1);
    ASSERT_FALSE(one.empty());
    for (unsigned workers : {2u, 8u})
      EXPECT_TRUE(archive_of(c.script, workers) == one) << workers << " workers";
  }
}

std::uint32_t le32_at(const std::string& s, std::size_t at) {
  return static_cast<std::uint32_t>(read_le(reinterpret_cast<const unsigned char*>(s.data() + at), 4));
}

TEST(ParallelExport, ArchiveEqualsTheOneCoreArchiveAndItsHeadersAreFilledIn) {
  TempDir dir;
  const std::string root = dir.str("proj");
  const std::string run_dir = root + "/simulations/Demo/run1";
  const std::string big = random_bytes(2'000'000, 5) + std::string(1'500'000, 'z') + random_bytes(900'000, 6);
  write_file(root + "/Demo.kvproj", R"({"name":"Demo","data":{}})");
  write_file(run_dir + "/utPelmin-A.dat", big);
  write_file(run_dir + "/utPelmin.txt", "report\n");
  write_file(run_dir + "/empty.txt", "");
  write_file(run_dir + "/sub/nested.txt", "nested");
  const std::vector<std::string> roots{root + "/Demo.kvproj", run_dir};

  std::vector<std::string> archives;
  for (unsigned workers : {1u, 8u}) {
    const std::string dest = dir.str("w" + std::to_string(workers) + ".bzip2");
    testing::internal::CaptureStdout();
    const auto exported =
        export_archive(roots, dest, CompressionMethod::Bzip2, ExportTuning{workers, 1'700'000'000});
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(exported.ok()) << exported.error();
    archives.push_back(read_file(dest));
  }
  ASSERT_TRUE(archives[0] == archives[1]) << "8 workers write the one-core archive";

  // The big entry's local header was written first with zeros and filled in afterwards.
  const std::string& zip = archives[1];
  const std::string name = "run1/utPelmin-A.dat";
  std::size_t local = std::string::npos;
  // Every local header signature is checked; the file name starts 30 bytes in, the fixed size of a
  // Zip local header, and the last match wins.
  for (std::size_t p = zip.find("PK\x03\x04"); p != std::string::npos; p = zip.find("PK\x03\x04", p + 1))
    if (zip.compare(p + 30, name.size(), name) == 0) local = p;
  ASSERT_NE(local, std::string::npos);
  // Zip local header fields: CRC-32 at offset 14, compressed size at 18, uncompressed size at 22.
  EXPECT_EQ(le32_at(zip, local + 14), crc_of(big));
  EXPECT_EQ(le32_at(zip, local + 22), big.size());
  const std::uint32_t compressed = le32_at(zip, local + 18);
  // The data is taken right after the name, exactly as many bytes as the header's compressed size.
  const std::string stream = zip.substr(local + 30 + name.size(), compressed);
  // 4,400,000 input bytes cut at 1,048,576 give four full blocks and one of 205,696; equality
  // shows the size covers that whole stream and nothing beyond it.
  EXPECT_TRUE(stream == joined_blocks(big, 1 << 20)) << "the entry's data is the whole stream, and only it";
  std::string out;
  // The exit status of unzip's test mode must be 0; its output is shown on failure.
  EXPECT_EQ(run("unzip -t '" + dir.str("w8.bzip2") + "'", &out), 0) << out;
}

} // namespace
} // namespace kv::archive::test
