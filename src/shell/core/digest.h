#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kv::shell {

// SHA-256 of `data`.
std::array<std::uint8_t, 32> sha256(std::string_view data);

// Standard Base64 with padding.
std::string base64(std::string_view bytes);

// A script's digest as a content-security-policy source: 'sha256-<Base64>'.
std::string script_digest(std::string_view script);

} // namespace kv::shell
