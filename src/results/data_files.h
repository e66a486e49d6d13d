#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "base/native_path.h"

namespace kv::results {

// Path texts come from the pages with "\" separators (and the result file names are appended
// with "\"); every file-system call of the results loader goes through native_path, and
// messages keep the text as given.
using kv::native_path;

// The whole file as bytes. False when it cannot be opened or read, or is not a regular file.
bool read_file_bytes(std::string_view path_text, std::string& out);

// The number of whole 32-bit values in the file (its size over 4, a trailing 1 to 3 bytes
// dropped); 0 when it cannot be opened or is not a regular file.
std::uint64_t float_file_length(std::string_view path_text);

// Floats read from a data file. The storage is left uninitialised until the read fills it,
// so that a large file costs one pass over its memory, not two.
class FloatData {
public:
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  float operator[](std::size_t i) const { return values_[i]; }
  std::span<const float> span() const { return {values_.get(), size_}; }

private:
  friend FloatData read_float_file(std::string_view path_text, std::uint64_t limit);
  std::unique_ptr<float[]> values_;
  std::size_t size_ = 0;
};

// A data file open for reading values by index, from several threads at once.
class FloatFile {
public:
  explicit FloatFile(std::string_view path_text);
  bool is_open() const { return fd_.get() >= 0; }
  // Reads `count` values from value index `first` into `out`; the number of whole values read,
  // short at the end of the file or at a read error.
  std::size_t read(std::uint64_t first, std::size_t count, float* out) const;

private:
  UniqueFd fd_;
};

// Up to `limit` little-endian 32-bit floats from the start of the file. Reading stops quietly
// at the end of the file or at a read error, keeping what was read; a file that cannot be
// opened or is not a regular file reads as no values. Never allocates more than `limit` values.
FloatData read_float_file(std::string_view path_text, std::uint64_t limit);

} // namespace kv::results
