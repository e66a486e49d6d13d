#pragma once

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "base/result.h"

namespace kv::archive {

// The decompressed data of one archive entry, read front to back. Stored, deflate and bzip2
// entries are decoded by libzip, except large bzip2 ones, whose blocks are decoded here on
// all cores (archive/bzip2_decoder.h); LZMA, Zstandard, XZ and Deflate64 entries are read raw and
// decoded here, PPMd entries through libarchive. Every entry's CRC-32 is checked when its end is reached, and
// an entry that yields more bytes than its declared size is stopped there.
class EntryReader {
public:
  virtual ~EntryReader() = default;

  // Opens entry `index`: refuses encrypted entries and methods that cannot be decoded, and
  // reads the local header. A large bzip2 entry is decoded on `threads` cores (0: all).
  static Result<std::unique_ptr<EntryReader>> open(zip_t* archive, std::uint64_t index, unsigned threads = 0);

  // Up to `size` bytes; 0 at the entry's end (after its CRC-32 matched).
  Result<std::size_t> read(char* out, std::size_t size);

  std::uint64_t declared_size() const { return declared_size_; }

protected:
  // The decoder's own bytes; 0 at its end.
  virtual Result<std::size_t> decode(char* out, std::size_t size) = 0;
  // Whether read() checks the CRC-32 itself (libzip checks the methods it decodes).
  virtual bool checks_crc() const { return true; }

  std::uint64_t declared_size_ = 0;
  std::uint32_t expected_crc_ = 0;

private:
  std::uint64_t produced_ = 0;
  std::uint32_t crc_ = 0;
  bool done_ = false;
};

} // namespace kv::archive
