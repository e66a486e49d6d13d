#include "shell/core/reply/wire.h"

#include <mutex>
#include <random>

namespace kv::shell {

bool within_origin(std::string_view address, std::string_view origin) {
  return !origin.empty() && address.starts_with(origin) &&
         (address.size() == origin.size() || address[origin.size()] == '/');
}

std::string format_ticket(std::uint64_t ticket) {
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, ticket >>= 4)
    text[i] = "0123456789abcdef"[ticket & 0xf];
  return text;
}

std::optional<std::uint64_t> parse_ticket(std::string_view text) {
  if (text.size() != 16) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else
      return std::nullopt;
    value = value << 4 | std::uint64_t(digit);
  }
  return value;
}

std::uint64_t new_ticket() {
  static std::mutex lock;
  static std::mt19937_64 generator{[] {
    std::random_device device;
    return std::uint64_t(device()) << 32 | device();
  }()};
  const std::lock_guard guard(lock);
  return generator();
}

} // namespace kv::shell
