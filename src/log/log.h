#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/app_handle.h"

namespace kv::log {

using UtcClock = std::function<std::chrono::system_clock::time_point()>;
using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// RFC 3339 at UTC with offset +00:00, at 100 ns resolution; the fraction shows 0, 3, 6 or 9
// digits, as few as hold every non-zero sub-second digit.
std::string rfc3339_utc(std::chrono::system_clock::time_point when);

// {"level":...,"message":...,"timestamp":...}, compact.
std::string log_entry_text(std::string_view level, std::string_view message,
                           std::chrono::system_clock::time_point when);

// The most bytes of a message or a level that a log line keeps: every event carries the whole
// log, so one huge line would ride on each of them. A longer text is cut at a character's
// boundary and ends with the marker of `bounded_log_text`.
constexpr std::size_t max_log_text = 64 * 1024;

// The text as a log line keeps it: unchanged up to `max_log_text` bytes; else its first bytes
// (whole characters) followed by " [cut: <n> bytes in all]".
std::string bounded_log_text(std::string_view text);

// The most bytes that the entries of the whole log hold together. Each event carries the
// whole log, so an engine that writes without end would otherwise make every event, and the
// console's every redraw, larger without end. The oldest lines go first.
constexpr std::size_t max_log_bytes = 1024 * 1024;

// The least time between two sends of the log: one frame, and one more for every 64 KiB the
// log holds. Lines that come faster are sent together with the next send.
constexpr std::chrono::milliseconds send_interval{16};

// The message of the line that stands first once older lines were dropped.
std::string dropped_lines_message(std::uint64_t dropped);

// The log: the JSON text of each entry, oldest first, within `max_log_bytes`. Once lines were
// dropped, the first entry is a "warning" that says how many. The functions below change and
// send it as they are given it; the program keeps it in its shared store, behind the store's
// lock.
class LogLines {
public:
  std::size_t size() const { return lines_.size() + (dropped_ ? 1 : 0); }
  bool empty() const { return size() == 0; }
  const std::string& operator[](std::size_t i) const {
    if (dropped_) return i == 0 ? marker_ : lines_[i - 1];
    return lines_[i];
  }
  // Bytes of every entry held, the marker's included.
  std::size_t bytes() const { return bytes_ + marker_.size(); }
  std::uint64_t dropped() const { return dropped_; }

  // Appends one entry; when the log would then hold more than `max_log_bytes`, drops the
  // oldest lines and states their number, at `when`, in the first line.
  void push_back(std::string entry,
                 std::chrono::system_clock::time_point when = std::chrono::system_clock::now());

  // The whole log as the payload of the event "log": a JSON array of the entry texts.
  std::string payload() const;

  // When the log went out last, and whether a send is due later (it then carries every line
  // appended before it). Kept with the lines, under the same lock.
  std::chrono::steady_clock::time_point last_sent{};
  bool send_waiting = false;

private:
  std::deque<std::string> lines_;
  std::size_t bytes_ = 0;
  std::uint64_t dropped_ = 0;
  std::string marker_;
};

// How a send of the log is made. With `flush` set, sends are at most one per `send_interval`:
// one that comes sooner is left to the event sink's `later`, which runs `flush` once the
// interval is up; `flush` takes the caller's lock and calls `send_due`. Without it (or with a
// sink that cannot wait) every change sends at once.
struct Sender {
  std::function<void()> flush;
  SteadyClock clock = std::chrono::steady_clock::now;
};

// Appends one entry and sends the whole log as the event "log".
void log(shell::AppHandle& app, LogLines& logs, std::string_view message, std::string_view level,
         const UtcClock& clock = std::chrono::system_clock::now, const Sender& sender = {});

// Appends one entry per message, all at one level, and sends the whole log once.
void log_all(shell::AppHandle& app, LogLines& logs, const std::vector<std::string>& messages,
             std::string_view level, const UtcClock& clock = std::chrono::system_clock::now,
             const Sender& sender = {});

// Sends the whole log as the event "log". A failed send keeps the lines: the next "log" or
// "refresh" sends them again.
void refresh(shell::AppHandle& app, LogLines& logs, const Sender& sender = {});

// The send that `later` made wait for: the whole log, now.
void send_due(shell::AppHandle& app, LogLines& logs,
              const SteadyClock& clock = std::chrono::steady_clock::now);

} // namespace kv::log
