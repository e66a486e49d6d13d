#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kv::archive::zip64 {

// The decisions and records of the Zip64 extension, apart from any one writer.

inline constexpr std::uint64_t field_limit = 0xFFFFFFFFull;

// A size or offset goes into the Zip64 record from the 32-bit field's all-ones value on: that
// value itself means "see the Zip64 record", so it never stands for itself.
constexpr bool needs_zip64(std::uint64_t value) {
  return value >= field_limit;
}

// Whether an entry of about `expected` uncompressed bytes may end with sizes that need Zip64
// (bzip2 grows data it cannot compress by up to 1 % and 600 bytes), so that its local header
// must keep room for the Zip64 field while the sizes are not known yet.
constexpr bool may_need_zip64(std::uint64_t expected) {
  return expected >= field_limit || expected + expected / 100 + 600 >= field_limit;
}

// The local header's Zip64 extended information field: both sizes, as the standard asks
// there; the header's own size fields then hold all ones.
inline constexpr std::size_t local_field_size = 20;
std::string local_field(std::uint64_t uncompressed, std::uint64_t compressed);

// Whether an entry's central header needs the Zip64 field: one of its sizes or its local
// header offset does not fit its own field.
constexpr bool central_needs_zip64(std::uint64_t uncompressed, std::uint64_t compressed,
                                   std::uint64_t offset) {
  return needs_zip64(uncompressed) || needs_zip64(compressed) || needs_zip64(offset);
}

// The central header's Zip64 extended information field, when the entry needs one: the
// uncompressed size, compressed size and local header offset, all three, and the header's
// three fields all hold all ones. Readers that take the values by position (Info-ZIP's unzip
// among them, when an earlier entry had Zip64 sizes) then read each value where it stands.
std::string central_field(std::uint64_t uncompressed, std::uint64_t compressed, std::uint64_t offset);

// The value a 32-bit field holds: the value itself, or all ones when it is in the Zip64 record.
constexpr std::uint32_t field_value(std::uint64_t value, bool in_zip64 = false) {
  return in_zip64 || needs_zip64(value) ? 0xFFFFFFFFu : static_cast<std::uint32_t>(value);
}

} // namespace kv::archive::zip64
