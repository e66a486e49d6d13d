/*
 * Builds the Zip64 extended information extra fields: id 0x0001 and a data length, then
 * little-endian 64-bit values. The local field always holds both sizes in 20 bytes. The central
 * field is empty unless one value needs Zip64, and then it holds all three.
 */
#include "archive/zip64.h"

#include "base/byte_order.h"

namespace kv::archive::zip64 {

namespace {

constexpr std::uint16_t header_id = 0x0001;

} // namespace

std::string local_field(std::uint64_t uncompressed, std::uint64_t compressed) {
  std::string out;
  append_le16(out, header_id);
  append_le16(out, 16);
  append_le64(out, uncompressed);
  append_le64(out, compressed);
  return out;
}

std::string central_field(std::uint64_t uncompressed, std::uint64_t compressed, std::uint64_t offset) {
  if (!central_needs_zip64(uncompressed, compressed, offset)) return {};
  std::string out;
  append_le16(out, header_id);
  append_le16(out, 24);
  append_le64(out, uncompressed);
  append_le64(out, compressed);
  append_le64(out, offset);
  return out;
}

} // namespace kv::archive::zip64
