#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/byte_order.h"

namespace kv::test {
namespace {

// Zip fields are written and read least significant byte first; the expected bytes are
// spelled out, so that a writer that swaps, drops or widens a byte fails here.
TEST(ByteOrder, FieldsGoOutLeastSignificantByteFirstAndComeBackWhole) {
  struct Case {
    std::uint64_t value;
    int width;
    std::string bytes;
  };
  const Case cases[] = {
      {0x0403'4b50, 4, std::string("\x50\x4b\x03\x04", 4)},
      {0x0001, 2, std::string("\x01\x00", 2)},
      {0xFFFF, 2, std::string("\xff\xff", 2)},
      {0xFFFF'FFFF, 4, std::string("\xff\xff\xff\xff", 4)},
      {0x0102'0304'0506'0708, 8, std::string("\x08\x07\x06\x05\x04\x03\x02\x01", 8)},
      {0x1'0000'0000, 8, std::string("\x00\x00\x00\x00\x01\x00\x00\x00", 8)},
      {0, 8, std::string(8, '\0')},
  };
  for (const auto& c : cases) {
    std::string out = "head";
    append_le(out, c.value, c.width);
    EXPECT_EQ(out, "head" + c.bytes) << std::hex << c.value;
    const auto* raw = reinterpret_cast<const unsigned char*>(c.bytes.data());
    EXPECT_EQ(read_le(raw, c.width), c.value) << std::hex << c.value;
  }

  // The typed forms keep the width of their type, also for a value that would fit fewer bytes.
  std::string typed;
  append_le16(typed, 0x0102);
  append_le32(typed, 0x0a0b'0c0d);
  append_le64(typed, 0x2a);
  EXPECT_EQ(typed, std::string("\x02\x01\x0d\x0c\x0b\x0a\x2a\0\0\0\0\0\0\0", 14));

  // A value wider than its field keeps only its low bytes.
  std::string cut;
  append_le(cut, 0x1'2345, 2);
  EXPECT_EQ(cut, std::string("\x45\x23", 2));
}

} // namespace
} // namespace kv::test
