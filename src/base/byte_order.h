#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace kv {

// Appends the `bytes` low bytes of `value` to `out`, least significant first, as the fields of
// a zip record are stored.
inline void append_le(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
inline void append_le16(std::string& out, std::uint16_t value) {
  append_le(out, value, 2);
}
inline void append_le32(std::string& out, std::uint32_t value) {
  append_le(out, value, 4);
}
inline void append_le64(std::string& out, std::uint64_t value) {
  append_le(out, value, 8);
}

// The little-endian number of `bytes` bytes (at most 8) at `p`.
inline std::uint64_t read_le(const unsigned char* p, int bytes) {
  std::uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i)
    value = (value << 8) | p[i];
  return value;
}

// Turns 32-bit values read from a little-endian file into the machine's order: on a big-endian
// machine the bytes of each are swapped in place; on a little-endian one nothing changes.
inline void from_little_endian(std::span<float> values) {
  if constexpr (std::endian::native == std::endian::big) {
    for (float& value : values) {
      std::uint32_t bits;
      std::memcpy(&bits, &value, 4);
      bits = (bits >> 24) | ((bits >> 8) & 0xff00u) | ((bits << 8) & 0xff0000u) | (bits << 24);
      std::memcpy(&value, &bits, 4);
    }
  }
}

} // namespace kv
