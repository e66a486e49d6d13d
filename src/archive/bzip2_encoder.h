#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kv::archive::bzip2 {

// The block CRC of the bzip2 format (most significant bit first, polynomial 0x04C11DB7),
// carried from one piece of input to the next: start with `crc_start`, end with `crc_end`.
constexpr std::uint32_t crc_start = 0xFFFFFFFFu;
std::uint32_t crc_update(std::uint32_t crc, const unsigned char* data, std::size_t size);
constexpr std::uint32_t crc_end(std::uint32_t crc) {
  return ~crc;
}

// Encodes one block, already run-length coded (runs of four to 255 equal bytes as four bytes
// and a count), into `bits` from the block's magic number on: the sorted rotations, the
// move-to-front and zero-run coding, and the Huffman tables. `crc` is the block CRC of the
// input the block was coded from. `size` is 1 to 900,000. Each thread keeps its own working
// memory from one block to the next.
void encode_block(const unsigned char* block, std::size_t size, std::uint32_t crc,
                  std::vector<unsigned char>& bits, std::uint64_t& bit_count);

} // namespace kv::archive::bzip2
