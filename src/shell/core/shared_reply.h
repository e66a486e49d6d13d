#pragma once

// A large reply can reach the page without being carried inside the script message reply: its
// JSON bytes go to the page's web process as a sealed memory file, the page extension there
// holds them under a ticket, and the script message reply carries only that ticket. These are
// the parts without GTK or WebKit: the ticket's text, making and checking the file, and keeping
// a window's answers and events in the order they were given.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/files.h"
#include "base/result.h"

namespace kv::shell {

// Replies shorter than this keep the script message reply: for them the file and the extra
// message between the processes cost more than they save.
inline constexpr std::size_t shared_reply_threshold = 64 * 1024;
// Rows of numbers cost the page less to take than their text, but their file and the extra
// message cost the same: measured in the real web view, they went faster from about 7,000 rows
// of three (some 170 KB of numbers, 180 KB of text) on.
inline constexpr std::size_t shared_rows_threshold = 160 * 1024; // bytes of 64-bit numbers

// The messages between the shell and the page extension.
inline constexpr const char* shared_reply_message = "kelvara-shared-reply"; // (ticket, size, row width) + fd
inline constexpr const char* shared_reply_held = "kelvara-shared-reply-held";
inline constexpr const char* shared_reply_refused = "kelvara-shared-reply-refused"; // (why)
inline constexpr const char* page_channel_message = "kelvara-page-channel";         // (can take)

// The name of the page's function that takes a held reply by its ticket.
inline constexpr const char* take_reply_function = "__kelvaraTakeReply";

// Whether `address` is `origin` itself or a path under it.
bool within_origin(std::string_view address, std::string_view origin);

// A ticket is written as 16 lower-case hexadecimal digits.
std::string format_ticket(std::uint64_t ticket);
std::optional<std::uint64_t> parse_ticket(std::string_view text);
// A fresh ticket that a page cannot guess from the ones it saw.
std::uint64_t new_ticket();

// A memory file holding `bytes`, sealed against writing, shrinking and growing, so that what
// the receiver checked is what it reads.
Result<UniqueFd> make_sealed_file(std::string_view bytes);
// The same for `size` bytes that `fill` writes straight into the file's memory.
Result<UniqueFd> make_sealed_file(std::size_t size, const std::function<void(char*)>& fill);

// Why `fd` cannot be taken as a reply of `declared` bytes; empty when it can: a memory file of
// exactly that size (not empty) that nobody can write, shrink or grow any more.
std::string check_sealed_file(int fd, std::uint64_t declared);

// Why a file of `size` bytes cannot hold rows of `width` 64-bit numbers (width 0: a JSON
// text, any size); empty when it can.
std::string check_reply_form(std::uint64_t size, std::uint64_t width);

// A read-only mapping of a checked file; unmapped when dropped.
class SharedBytes {
public:
  SharedBytes() = default;
  // Maps the first `size` bytes of `fd`; the descriptor may be closed afterwards.
  static Result<SharedBytes> map(int fd, std::size_t size);
  SharedBytes(SharedBytes&& other) noexcept;
  SharedBytes& operator=(SharedBytes&& other) noexcept;
  SharedBytes(const SharedBytes&) = delete;
  SharedBytes& operator=(const SharedBytes&) = delete;
  ~SharedBytes();

  std::string_view view() const { return {static_cast<const char*>(data_), size_}; }

private:
  void reset();
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

// Keeps what a window receives (answers to its calls, events) in the order it was given while
// some answers are still on their way: an answer begun with `begin` holds back everything given
// after it until it is finished. Main thread only.
class AnswerOrder {
public:
  using Delivery = std::function<void()>;
  using Slot = std::uint64_t;

  // Delivers now, or after the answers begun before it.
  void deliver(Delivery delivery);
  // Reserves the place of an answer that is finished later.
  Slot begin();
  // Delivers the reserved answer with `delivery` once everything before it went out, then
  // whatever waited for it. An unknown slot is ignored.
  void finish(Slot slot, Delivery delivery);
  std::size_t waiting() const { return queue_.size(); }

private:
  struct Entry {
    Slot slot = 0; // 0: ready
    Delivery delivery;
  };
  void flush();
  std::deque<Entry> queue_;
  Slot next_ = 1;
  bool flushing_ = false;
};

} // namespace kv::shell
