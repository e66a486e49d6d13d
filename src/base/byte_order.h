#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>

namespace kv {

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
