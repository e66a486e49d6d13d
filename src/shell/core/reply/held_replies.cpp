/*
 * Keeps each page's untaken replies in arrival order with their running byte total, refusing any
 * reply that would push that total past bytes_per_page_. take removes one reply by ticket, and a
 * page's entry is erased once it holds none, so count and bytes report zero for it.
 */
#include "shell/core/reply/held_replies.h"

#include <algorithm>

namespace kv::shell {

bool HeldReplies::hold(std::uint64_t page, Reply& reply) {
  const std::size_t size = reply.bytes.view().size();
  auto& held = pages_[page];
  // Compared by subtraction so the sum cannot overflow: with a 1 GiB bound, 900 MiB held and a 200
  // MiB reply, 1024 − 200 = 824 < 900, so the reply is refused.
  if (size > bytes_per_page_ || held.bytes > bytes_per_page_ - size) {
    // The lookup above created the entry; a refused first reply must not leave an empty page
    // behind.
    if (held.replies.empty()) pages_.erase(page);
    return false;
  }
  held.bytes += size;
  held.replies.push_back(std::move(reply));
  return true;
}

std::optional<HeldReplies::Reply> HeldReplies::take(std::uint64_t page, std::uint64_t ticket) {
  auto found = pages_.find(page);
  if (found == pages_.end()) return std::nullopt;
  auto& held = found->second;
  auto it = std::find_if(held.replies.begin(), held.replies.end(),
                         [ticket](const Reply& r) { return r.ticket == ticket; });
  if (it == held.replies.end()) return std::nullopt;
  Reply reply = std::move(*it);
  held.replies.erase(it);
  held.bytes -= reply.bytes.view().size();
  if (held.replies.empty()) pages_.erase(found);
  return reply;
}

void HeldReplies::drop(std::uint64_t page) {
  pages_.erase(page);
}

std::size_t HeldReplies::count(std::uint64_t page) const {
  auto found = pages_.find(page);
  return found == pages_.end() ? 0 : found->second.replies.size();
}

std::size_t HeldReplies::bytes(std::uint64_t page) const {
  auto found = pages_.find(page);
  return found == pages_.end() ? 0 : found->second.bytes;
}

} // namespace kv::shell
