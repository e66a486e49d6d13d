#pragma once

#include <cstdint>
#include <string>

namespace kv::results {

// Keys of the stored views: X<x>Y<y> for an A-scan, Y<y> for a side view, X<x> for a front
// view, positions in signed decimal (X-4Y6).
inline std::string signal_key(std::int64_t x, std::int64_t y) {
  return "X" + std::to_string(x) + "Y" + std::to_string(y);
}
inline std::string side_key(std::int64_t y) {
  return "Y" + std::to_string(y);
}
inline std::string front_key(std::int64_t x) {
  return "X" + std::to_string(x);
}

} // namespace kv::results
