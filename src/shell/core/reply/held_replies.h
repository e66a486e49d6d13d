#pragma once

// The replies that the page extension holds for its pages until their bridges take them (see
// wire.h).

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "shell/core/reply/sealed_file.h"

namespace kv::shell {

// Untaken replies a page may hold, in bytes of their files. A page answers each of its calls
// in its own time: a flood of queries may have hundreds of replies here before it takes the
// first, so the table is bounded by what it keeps mapped, not by how many it keeps. A reply
// beyond the bound is refused, never an older one dropped: a refused reply goes to the page the
// usual way, a dropped one would be lost.
inline constexpr std::size_t held_bytes_per_page = std::size_t(1) << 30;

class HeldReplies {
public:
  struct Reply {
    std::uint64_t ticket = 0;
    SharedBytes bytes;
    std::uint64_t width = 0; // 0: a JSON text; else rows of this many 64-bit numbers
  };

  explicit HeldReplies(std::size_t bytes_per_page = held_bytes_per_page) : bytes_per_page_(bytes_per_page) {}

  // Holds `reply` for `page`; false, with `reply` left as it was, when the page's untaken
  // replies would then map more than the bound.
  bool hold(std::uint64_t page, Reply& reply);
  // Takes the reply held under `ticket` for `page`, once; nothing when there is none.
  std::optional<Reply> take(std::uint64_t page, std::uint64_t ticket);
  // Drops what `page` did not take (its document or the page itself is gone).
  void drop(std::uint64_t page);

  std::size_t count(std::uint64_t page) const;
  std::size_t bytes(std::uint64_t page) const;

private:
  struct Page {
    std::vector<Reply> replies; // in the order they came
    std::size_t bytes = 0;
  };
  std::size_t bytes_per_page_;
  std::map<std::uint64_t, Page> pages_;
};

} // namespace kv::shell
