#include "archive/zip64.h"

namespace kv::archive::zip64 {

namespace {

void le16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
void le64(std::string& out, std::uint64_t v) {
  for (int i = 0; i < 8; ++i)
    out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

constexpr std::uint16_t header_id = 0x0001;

} // namespace

std::string local_field(std::uint64_t uncompressed, std::uint64_t compressed) {
  std::string out;
  le16(out, header_id);
  le16(out, 16);
  le64(out, uncompressed);
  le64(out, compressed);
  return out;
}

std::string central_field(std::uint64_t uncompressed, std::uint64_t compressed, std::uint64_t offset) {
  if (!central_needs_zip64(uncompressed, compressed, offset)) return {};
  std::string out;
  le16(out, header_id);
  le16(out, 24);
  le64(out, uncompressed);
  le64(out, compressed);
  le64(out, offset);
  return out;
}

} // namespace kv::archive::zip64
