/*
 * Decodes one zip entry's data, whatever its method, behind a single read() call. open() picks a
 * decoder: stored, deflate and small bzip2 entries come decoded from libzip, and the rest are
 * opened raw with ZIP_FL_COMPRESSED. Those raw bytes reach the decoder through RawInput
 * (Zstandard, XZ, LZMA, Deflate64), through a libarchive pull callback (PPMd), or through the
 * bzip2 ParallelDecoder. Every decoder's output passes through EntryReader::read, which caps it at
 * the declared size plus one byte, counts it and checks the CRC-32 at the end unless the decoder
 * checks it itself. XzEntry and PpmdEntry need start() after construction, and XzEntry's LZMA
 * header needs declared_size_ set before it.
 */
#include "archive/entry_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <lzma.h>

#include <algorithm>
#include <zlib.h>
#include <zstd.h>

#include <vector>

#include "archive/bzip2_decoder.h"
#include "archive/inflate64.h"

namespace kv::archive {

namespace {

// Zip method numbers as they appear in the entry's stat; open() accepts only these eight.
constexpr std::uint16_t method_stored = 0, method_deflate = 8, method_deflate64 = 9, method_bzip2 = 12,
                        method_lzma = 14, method_zstd = 93, method_xz = 95, method_ppmd = 98;
// Decoders may not take more memory than this for their dictionaries or windows.
constexpr std::uint64_t decoder_memory_limit = 256ull << 20;

// Closes the entry through libzip when a ZipFile is destroyed, so each reader owns its open entry.
struct ZipFileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipFile = std::unique_ptr<zip_file_t, ZipFileCloser>;

// Entries libzip decodes itself, CRC-32 included.
class LibzipEntry : public EntryReader {
public:
  explicit LibzipEntry(ZipFile file) : file_(std::move(file)) {}

protected:
  // zip_fread hands back already-decoded bytes, with 0 at the end; a negative count becomes
  // libzip's error text for this file.
  Result<std::size_t> decode(char* out, std::size_t size) override {
    const auto n = zip_fread(file_.get(), out, size);
    if (n < 0) return Failure{zip_file_strerror(file_.get())};
    return static_cast<std::size_t>(n);
  }
  // libzip verifies the CRC-32 of what it decodes, so read() does not add its own check.
  bool checks_crc() const override { return false; }

private:
  ZipFile file_;
};

// The raw bytes of an entry that we decode ourselves.
class RawInput {
public:
  // `size` is the compressed size; the 64 KiB buffer is refilled from the entry, and no read goes
  // past that many bytes.
  explicit RawInput(ZipFile file, std::uint64_t size)
      : file_(std::move(file)), left_(size), buffer_(64 * 1024) {}

  // Refills when empty. At the end of the raw data, `avail` is 0.
  Result<> fill() {
    // Does nothing while unconsumed bytes remain or the compressed size is used up, so callers may
    // call it before every decoder step.
    if (pos_ < len_ || left_ == 0) return Done{};
    // Example: with 100000 bytes left and a 65536-byte buffer, the first read asks for 65536 and
    // the next for 34464.
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left_, buffer_.size()));
    const auto n = zip_fread(file_.get(), buffer_.data(), want);
    if (n < 0) return Failure{zip_file_strerror(file_.get())};
    // A zero read while bytes are still owed means the archive is shorter than its directory says.
    if (n == 0) return Failure{"the entry's data ends early"};
    pos_ = 0;
    len_ = static_cast<std::size_t>(n);
    left_ -= static_cast<std::uint64_t>(n);
    return Done{};
  }
  const std::uint8_t* data() const { return reinterpret_cast<const std::uint8_t*>(buffer_.data()) + pos_; }
  std::size_t avail() const { return len_ - pos_; }
  void consume(std::size_t n) { pos_ += n; }
  // True only when the buffer is drained and no raw bytes are left to read; the decoders use it to
  // detect a stream that stops short.
  bool exhausted() const { return pos_ == len_ && left_ == 0; }

private:
  ZipFile file_;
  // Raw bytes not yet read from the entry.
  std::uint64_t left_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0, len_ = 0;
};

// Zstandard entry decoded from raw bytes with a limited window size.
class ZstdEntry : public EntryReader {
public:
  ZstdEntry(ZipFile file, std::uint64_t raw_size)
      : in_(std::move(file), raw_size), stream_(ZSTD_createDStream()) {
    ZSTD_initDStream(stream_);
    ZSTD_DCtx_setParameter(stream_, ZSTD_d_windowLogMax, 27);
  }
  ~ZstdEntry() override { ZSTD_freeDStream(stream_); }

protected:
  Result<std::size_t> decode(char* out, std::size_t size) override {
    // Once the frame's end has been reported, further calls give 0, which read() takes as the end
    // of the entry.
    if (ended_) return std::size_t{0};
    ZSTD_outBuffer o{out, size, 0};
    // Loops until some output is made, because a 0 return would mean the end of the entry.
    while (o.pos == 0) {
      if (auto filled = in_.fill(); !filled.ok()) return Failure{filled.error()};
      ZSTD_inBuffer i{in_.data(), in_.avail(), 0};
      const std::size_t rc = ZSTD_decompressStream(stream_, &o, &i);
      in_.consume(i.pos);
      if (ZSTD_isError(rc)) return Failure{ZSTD_getErrorName(rc)};
      // A return of 0 from ZSTD_decompressStream marks a complete frame; ended_ makes the next
      // call report the end.
      if (rc == 0) {
        ended_ = true;
        break;
      }
      // No input taken, no output made and no raw bytes left: the frame can never complete.
      if (i.pos == 0 && o.pos == 0 && in_.exhausted()) return Failure{"the Zstandard frame ends early"};
    }
    return o.pos;
  }

private:
  RawInput in_;
  ZSTD_DStream* stream_;
  bool ended_ = false;
};

// Reads XZ and zip-form LZMA entries with liblzma, both under decoder_memory_limit.
class XzEntry : public EntryReader {
public:
  // XZ: a whole .xz stream. LZMA: the zip form (version, properties size, properties, data),
  // fed to liblzma's .lzma decoder with the declared size in its header.
  XzEntry(ZipFile file, std::uint64_t raw_size, bool lzma) : in_(std::move(file), raw_size), lzma_(lzma) {}
  ~XzEntry() override { lzma_end(&stream_); }

  Result<> start() {
    // XZ needs no header work: the stream decoder reads the .xz header from the entry itself.
    if (!lzma_) return check(lzma_stream_decoder(&stream_, decoder_memory_limit, 0));
    // The zip form's header: two version bytes, a two-byte properties size, the properties.
    std::uint8_t head[4];
    if (auto taken = take(head, 4); !taken.ok()) return taken;
    // The properties size is little-endian; only the five-byte form is accepted, since header_ has
    // room for exactly five.
    const std::size_t props_size = head[2] | (head[3] << 8);
    if (props_size != 5) return Failure{"unsupported LZMA properties"};
    if (auto taken = take(header_, 5); !taken.ok()) return taken;
    // Bytes 5 to 12 of the .lzma header hold the declared uncompressed size, little-endian, so
    // declared_size_ must be set before start().
    for (int i = 0; i < 8; ++i)
      header_[5 + i] = static_cast<std::uint8_t>(declared_size_ >> (8 * i));
    // decode() feeds these 13 bytes to liblzma before any of the entry's remaining bytes.
    header_left_ = sizeof header_;
    return check(lzma_alone_decoder(&stream_, decoder_memory_limit));
  }

protected:
  Result<std::size_t> decode(char* out, std::size_t size) override {
    if (ended_) return std::size_t{0};
    stream_.next_out = reinterpret_cast<std::uint8_t*>(out);
    stream_.avail_out = size;
    // Keeps calling lzma_code until output appears or the stream ends, for the same reason as the
    // Zstandard loop.
    while (stream_.avail_out == size) {
      // The .lzma header made from the zip form goes in before the entry's own bytes.
      const bool header = header_left_ > 0;
      if (header) {
        stream_.next_in = header_ + (sizeof header_ - header_left_);
        stream_.avail_in = header_left_;
      } else {
        if (auto filled = in_.fill(); !filled.ok()) return Failure{filled.error()};
        stream_.next_in = in_.data();
        stream_.avail_in = in_.avail();
      }
      const auto before = stream_.avail_in;
      // LZMA_FINISH is passed only once the raw input is exhausted, so a stream that stops short
      // then surfaces as LZMA_BUF_ERROR.
      const auto rc = lzma_code(&stream_, !header && in_.exhausted() ? LZMA_FINISH : LZMA_RUN);
      if (header)
        header_left_ -= before - stream_.avail_in;
      else
        in_.consume(before - stream_.avail_in);
      if (rc == LZMA_STREAM_END) {
        ended_ = true;
        break;
      }
      // liblzma reports LZMA_BUF_ERROR when it can make no progress, which here means the input
      // ran out early.
      if (rc == LZMA_BUF_ERROR) return Failure{"the compressed data ends early"};
      if (rc != LZMA_OK) return Failure{check(rc).error()};
    }
    return size - stream_.avail_out;
  }

private:
  // Copies exactly n raw bytes, refilling as needed, and fails if the entry ends first.
  Result<> take(std::uint8_t* out, std::size_t n) {
    while (n > 0) {
      if (auto filled = in_.fill(); !filled.ok()) return filled;
      if (in_.avail() == 0) return Failure{"the compressed data ends early"};
      const std::size_t k = std::min(n, in_.avail());
      std::copy_n(in_.data(), k, out);
      in_.consume(k);
      out += k;
      n -= k;
    }
    return Done{};
  }
  // Turns liblzma's codes into messages; an unknown code shows its number.
  static Result<> check(lzma_ret rc) {
    if (rc == LZMA_OK) return Done{};
    return Failure{rc == LZMA_MEMLIMIT_ERROR ? "the dictionary is too large"
                   : rc == LZMA_FORMAT_ERROR ? "not an LZMA or XZ stream"
                   : rc == LZMA_DATA_ERROR   ? "corrupt compressed data"
                                             : "LZMA decoder error " + std::to_string(static_cast<int>(rc))};
  }

  RawInput in_;
  bool lzma_;
  std::uint8_t header_[13] = {};
  std::size_t header_left_ = 0;
  lzma_stream stream_ = LZMA_STREAM_INIT;
  bool ended_ = false;
};

// Deflate64 entry decoded by Inflate64, which asks for more raw bytes through the callback.
class Deflate64Entry : public EntryReader {
public:
  Deflate64Entry(ZipFile file, std::uint64_t raw_size) : in_(std::move(file), raw_size) {}

protected:
  Result<std::size_t> decode(char* out, std::size_t size) override {
    return decoder_.read(reinterpret_cast<std::uint8_t*>(out), size,
                         [&](const std::uint8_t*& data, std::size_t& avail) -> Result<> {
                           // Each pull first marks everything handed out earlier as used, then
                           // refills, so the decoder gets a fresh span each time.
                           in_.consume(in_.avail());
                           if (auto filled = in_.fill(); !filled.ok()) return filled;
                           data = in_.data();
                           avail = in_.avail();
                           return Done{};
                         });
  }

private:
  RawInput in_;
  Inflate64 decoder_;
};

// PPMd entries through libarchive's zip reader: the entry's raw bytes, behind a local header
// made for them, are read as a one-entry zip stream.
class PpmdEntry : public EntryReader {
public:
  // Builds a local file header so libarchive's streaming zip reader sees the raw PPMd bytes as a
  // one-entry archive; the name is the single letter "x".
  PpmdEntry(ZipFile file, const zip_stat_t& st)
      : file_(std::move(file)), left_(st.comp_size), buffer_(64 * 1024) {
    auto le16 = [&](std::uint32_t v) {
      header_ += static_cast<char>(v & 0xFF);
      header_ += static_cast<char>((v >> 8) & 0xFF);
    };
    auto le32 = [&](std::uint32_t v) {
      le16(v & 0xFFFF);
      le16(v >> 16);
    };
    le32(0x04034b50);
    le16(63); // version needed
    le16(0);  // flags: no data descriptor, not encrypted
    le16(method_ppmd);
    le16(0); // time
    le16(0x21);
    le32(st.crc);
    // Either size reaching 0xFFFFFFFF switches to Zip64: both 32-bit fields become 0xFFFFFFFF and
    // the real sizes go into the extra field.
    const bool large = st.comp_size >= 0xFFFFFFFFull || st.size >= 0xFFFFFFFFull;
    le32(large ? 0xFFFFFFFFu : static_cast<std::uint32_t>(st.comp_size));
    le32(large ? 0xFFFFFFFFu : static_cast<std::uint32_t>(st.size));
    le16(1); // name length
    // The extra field is 20 bytes: 4 for its id and length, then 16 for the two 64-bit sizes.
    le16(large ? 20 : 0);
    header_ += 'x';
    if (large) {
      le16(0x0001); // Zip64 extended information: uncompressed, then compressed size
      le16(16);
      le32(static_cast<std::uint32_t>(st.size));
      le32(static_cast<std::uint32_t>(st.size >> 32));
      le32(static_cast<std::uint32_t>(st.comp_size));
      le32(static_cast<std::uint32_t>(st.comp_size >> 32));
    }
  }
  ~PpmdEntry() override {
    if (reader_) archive_read_free(reader_);
  }

  // Reading the first header makes libarchive pull the made-up header and check that the entry is
  // one it can decode.
  Result<> start() {
    reader_ = archive_read_new();
    if (!reader_ || archive_read_support_format_zip_streamable(reader_) != ARCHIVE_OK)
      return Failure{"the PPMd decoder cannot be set up"};
    archive_entry* entry = nullptr;
    if (archive_read_open(reader_, this, nullptr, &PpmdEntry::pull, nullptr) != ARCHIVE_OK ||
        archive_read_next_header(reader_, &entry) != ARCHIVE_OK)
      return Failure{error_text()};
    return Done{};
  }

protected:
  Result<std::size_t> decode(char* out, std::size_t size) override {
    const auto n = archive_read_data(reader_, out, size);
    // When the pull callback failed, libzip's or the truncation cause is reported instead of
    // libarchive's own text.
    if (n < 0) return Failure{failed_ ? read_cause_ : error_text()};
    return static_cast<std::size_t>(n);
  }

private:
  // libarchive's read callback: the first call returns the made-up header, and later calls return
  // up to 64 KiB of the entry's raw bytes; 0 marks their end.
  static la_ssize_t pull(::archive*, void* self, const void** out) {
    auto* e = static_cast<PpmdEntry*>(self);
    if (!e->header_sent_) {
      e->header_sent_ = true;
      *out = e->header_.data();
      return static_cast<la_ssize_t>(e->header_.size());
    }
    if (e->left_ == 0) return 0;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(e->left_, e->buffer_.size()));
    const auto n = zip_fread(e->file_.get(), e->buffer_.data(), want);
    // A failed or short read is recorded before returning -1, so decode() can name the real cause.
    if (n <= 0) {
      e->failed_ = true;
      e->read_cause_ = n < 0 ? zip_file_strerror(e->file_.get()) : "the entry's data ends early";
      return -1;
    }
    e->left_ -= static_cast<std::uint64_t>(n);
    *out = e->buffer_.data();
    return static_cast<la_ssize_t>(n);
  }
  std::string error_text() const {
    const char* text = reader_ ? archive_error_string(reader_) : nullptr;
    return text ? text : "PPMd decoder error";
  }

  ZipFile file_;
  std::uint64_t left_;
  std::vector<char> buffer_;
  std::string header_;
  bool header_sent_ = false;
  ::archive* reader_ = nullptr;
  bool failed_ = false;
  std::string read_cause_;
};

// A bzip2 entry decoded by ParallelDecoder from its raw bytes; the CRC-32 is combined from
// the blocks' own.
class SplitBzip2Entry : public EntryReader {
public:
  // The decoder pulls raw bytes through pull(); `threads` goes to its options unchanged.
  SplitBzip2Entry(ZipFile file, std::uint64_t compressed_size, unsigned threads)
      : file_(std::move(file)), left_(compressed_size),
        decoder_([this](unsigned char* out, std::size_t size) { return pull(out, size); },
                 bzip2::DecoderOptions{threads, {}}) {}
  ~SplitBzip2Entry() override = default;

protected:
  Result<std::size_t> decode(char* out, std::size_t size) override {
    auto n = decoder_.read(reinterpret_cast<unsigned char*>(out), size);
    // The CRC-32 is compared only when the decoder reports its end, using the value the decoder
    // combined from the blocks.
    if (n.ok() && n.value() == 0 && decoder_.crc32() != expected_crc_) return Failure{"CRC-32 mismatch"};
    return n;
  }
  bool checks_crc() const override { return false; }

private:
  // Hands the decoder at most the bytes still owed by the entry; 0 once they are all read.
  Result<std::size_t> pull(unsigned char* out, std::size_t size) {
    if (left_ == 0) return std::size_t{0};
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left_, size));
    const auto n = zip_fread(file_.get(), out, want);
    if (n < 0) return Failure{zip_file_strerror(file_.get())};
    if (n == 0) return Failure{"the entry's data ends early"};
    left_ -= static_cast<std::uint64_t>(n);
    return static_cast<std::size_t>(n);
  }

  ZipFile file_;
  std::uint64_t left_;
  bzip2::ParallelDecoder decoder_; // after the file: it is gone before the file is closed
};

} // namespace

// Checks the entry's stat, refuses encryption and unknown methods, picks a reader, and gives it
// the declared size and CRC-32 from the stat.
Result<std::unique_ptr<EntryReader>> EntryReader::open(zip_t* archive, std::uint64_t index,
                                                       unsigned threads) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive, index, 0, &st) != 0) return Failure{zip_strerror(archive)};
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
    return Failure{"the entry is encrypted"};
  const auto method = static_cast<std::uint16_t>(st.comp_method);
  // libzip decodes these three methods itself; the five in by_us are opened raw and decoded here.
  const bool by_libzip = method == method_stored || method == method_deflate || method == method_bzip2;
  const bool by_us = method == method_lzma || method == method_zstd || method == method_xz ||
                     method == method_deflate64 || method == method_ppmd;
  if (!by_libzip && !by_us) return Failure{"unsupported compression method " + std::to_string(method)};
  // A large bzip2 entry is decoded here, its blocks on all cores (or on `threads`).
  const bool split = method == method_bzip2 && worth_splitting_bzip2(st.comp_size, threads);
  // Flag 0 asks libzip to decode; ZIP_FL_COMPRESSED gives the raw bytes the readers here decode,
  // split bzip2 included.
  ZipFile file(zip_fopen_index(archive, index, by_libzip && !split ? 0 : ZIP_FL_COMPRESSED));
  if (!file) return Failure{zip_strerror(archive)};
  std::unique_ptr<EntryReader> reader;
  if (split) {
    reader = std::make_unique<SplitBzip2Entry>(std::move(file), st.comp_size, threads);
  } else if (by_libzip) {
    reader = std::make_unique<LibzipEntry>(std::move(file));
  } else if (method == method_zstd) {
    reader = std::make_unique<ZstdEntry>(std::move(file), st.comp_size);
  } else if (method == method_deflate64) {
    reader = std::make_unique<Deflate64Entry>(std::move(file), st.comp_size);
  } else if (method == method_ppmd) {
    auto ppmd = std::make_unique<PpmdEntry>(std::move(file), st);
    ppmd->declared_size_ = st.size;
    if (auto started = ppmd->start(); !started.ok()) return Failure{started.error()};
    reader = std::move(ppmd);
  } else {
    auto xz = std::make_unique<XzEntry>(std::move(file), st.comp_size, method == method_lzma);
    // Set before start(), which writes it into the .lzma header.
    xz->declared_size_ = st.size;
    if (auto started = xz->start(); !started.ok()) return Failure{started.error()};
    reader = std::move(xz);
  }
  // Set for every reader here, after construction, since only read() and the CRC check use it from
  // now on.
  reader->declared_size_ = st.size;
  reader->expected_crc_ = st.crc;
  return reader;
}

Result<std::size_t> EntryReader::read(char* out, std::size_t size) {
  if (done_ || size == 0) return std::size_t{0};
  // Never ask for more than the declared size plus one byte, so that an entry that inflates
  // past it is caught without producing more.
  const std::uint64_t room = declared_size_ - produced_ + 1;
  const auto decoded = decode(out, static_cast<std::size_t>(std::min<std::uint64_t>(size, room)));
  if (!decoded.ok()) return decoded;
  const std::size_t n = decoded.value();
  produced_ += n;
  if (produced_ > declared_size_) return Failure{"the entry holds more data than its declared size"};
  // Running CRC over every chunk; the compare happens only on the 0-length end call.
  if (checks_crc()) {
    crc_ = static_cast<std::uint32_t>(crc32_z(crc_, reinterpret_cast<const Bytef*>(out), n));
    if (n == 0 && crc_ != expected_crc_) return Failure{"CRC-32 mismatch"};
  }
  // The end is accepted only when exactly the declared size was produced; done_ then makes later
  // calls return 0 without calling the decoder.
  if (n == 0) {
    if (produced_ != declared_size_) return Failure{"the entry holds less data than its declared size"};
    done_ = true;
  }
  return n;
}

} // namespace kv::archive
