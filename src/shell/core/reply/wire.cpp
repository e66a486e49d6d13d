#include "shell/core/reply/wire.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sys/random.h>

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
  // Each ticket straight from the system's random source: a generator seeded once would let
  // a page that saw enough tickets work out the next ones.
  std::uint64_t ticket = 0;
  auto* bytes = reinterpret_cast<unsigned char*>(&ticket);
  std::size_t got = 0;
  while (got < sizeof ticket) {
    const ssize_t n = ::getrandom(bytes + got, sizeof ticket - got, 0);
    if (n > 0) {
      got += std::size_t(n);
    } else if (n < 0 && errno != EINTR) {
      // No ticket is better than a guessable one; the kernel has had getrandom since 3.17.
      std::perror("fatal: getrandom");
      std::abort();
    }
  }
  return ticket;
}

} // namespace kv::shell
