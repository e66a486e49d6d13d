/*
 * Builds the log's JSON entries, keeps them in LogLines within a byte bound, and emits the whole
 * list as a "log" event. log and log_all bound the level and message texts, stamp each entry and
 * push it. send then either emits at once or, given a flush callback, schedules one later emit
 * whose interval grows with the log's size, and send_waiting keeps a second one from being
 * scheduled.
 */
#include "log/log.h"

#include <cstdio>

#include "base/json_writer.h"
#include "base/text.h"

namespace kv::log {

std::string rfc3339_utc(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  using Ticks = duration<std::int64_t, std::ratio<1, 10'000'000>>; // the clock's 100 ns resolution
  // Everything is computed in whole ticks: the date comes from the day floor, and the time of day
  // from the ticks left after it.
  const Ticks ticks = floor<Ticks>(when.time_since_epoch());
  const auto day = floor<days>(sys_time<Ticks>(ticks));
  const year_month_day ymd(day);
  const Ticks rest = ticks - duration_cast<Ticks>(day.time_since_epoch());
  const hh_mm_ss<Ticks> hms(rest);
  const std::int64_t sub = hms.subseconds().count(); // in 100 ns units, 0..9'999'999

  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02u-%02u T%02d:%02d:%02d", static_cast<int>(ymd.year()),
                        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                        static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                        static_cast<int>(hms.seconds().count()));
  std::string out(buf, static_cast<std::size_t>(n));
  // Index 10 is the blank between the date and the T in the fixed-width text above.
  out.erase(10, 1); // the blank only keeps the format readable
  if (sub != 0) {
    const std::int64_t nanos = sub * 100;
    // Fractional seconds use the fewest of 3, 6 or 9 digits that stay exact. For example, sub
    // 1'500'000 gives .150, sub 1'234'560 gives .123456 and sub 5 gives .000000500. A whole second
    // gets no fraction.
    if (nanos % 1'000'000 == 0)
      n = std::snprintf(buf, sizeof buf, ".%03lld", static_cast<long long>(nanos / 1'000'000));
    else if (nanos % 1'000 == 0)
      n = std::snprintf(buf, sizeof buf, ".%06lld", static_cast<long long>(nanos / 1'000));
    else
      n = std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(nanos));
    out.append(buf, static_cast<std::size_t>(n));
  }
  out += "+00:00";
  return out;
}

std::string log_entry_text(std::string_view level, std::string_view message,
                           std::chrono::system_clock::time_point when) {
  std::string out;
  JsonWriter w(out);
  w.begin_object();
  w.key("level").value(level);
  w.key("message").value(message);
  w.key("timestamp").value(rfc3339_utc(when));
  w.end_object();
  return out;
}

std::string bounded_log_text(std::string_view text) {
  if (text.size() <= max_log_text) return std::string(text);
  const std::string marker = " [cut: " + std::to_string(text.size()) + " bytes in all]";
  // Back to the start of a character: no UTF-8 sequence is split.
  const std::size_t keep = character_start(text, max_log_text - marker.size());
  return std::string(text.substr(0, keep)) + marker;
}

std::string dropped_lines_message(std::uint64_t dropped) {
  return std::to_string(dropped) + (dropped == 1 ? " older line was" : " older lines were") +
         " dropped to keep the log within " + std::to_string(max_log_bytes / (1024 * 1024)) + " MiB";
}

void LogLines::push_back(std::string entry, std::chrono::system_clock::time_point when) {
  bytes_ += entry.size();
  lines_.push_back(std::move(entry));
  // Room for the marker too; its text grows by a digit now and then, hence the spare bytes.
  constexpr std::size_t marker_room = 256;
  // While the entries and the current marker fit, nothing is dropped.
  if (bytes_ + marker_.size() <= max_log_bytes) return;
  // The oldest entries go first, but the newest is always kept, even when it alone exceeds the
  // bound. dropped_ counts across calls, so the marker reports every line dropped so far, stamped
  // with this entry's time.
  while (lines_.size() > 1 && bytes_ + marker_room > max_log_bytes) {
    bytes_ -= lines_.front().size();
    lines_.pop_front();
    ++dropped_;
  }
  if (dropped_) marker_ = log_entry_text("warning", dropped_lines_message(dropped_), when);
}

std::string LogLines::payload() const {
  std::string out;
  // Each entry goes in as a JSON string holding its own JSON text; the extra eighth leaves room
  // for the escapes this adds.
  out.reserve(bytes() + bytes() / 8 + 16);
  JsonWriter w(out);
  w.begin_array();
  if (dropped_) w.value(marker_);
  for (const auto& line : lines_)
    w.value(line);
  w.end_array();
  return out;
}

namespace {

void send_now(shell::AppHandle& app, LogLines& logs, std::chrono::steady_clock::time_point now) {
  logs.send_waiting = false;
  logs.last_sent = now;
  (void)app.events.emit("log", logs.payload());
}

// Sends now, or leaves it to the one send that is (or is now) due later.
void send(shell::AppHandle& app, LogLines& logs, const Sender& sender) {
  const auto now = sender.clock ? sender.clock() : std::chrono::steady_clock::now();
  if (!sender.flush) return send_now(app, logs, now);
  // A send is already scheduled, and it will carry whatever has been pushed by then.
  if (logs.send_waiting) return;
  // A large log costs the pages more to take in: one frame more per 64 KiB it holds.
  const auto interval = send_interval * static_cast<long>(1 + logs.bytes() / (64 * 1024));
  const auto since = now - logs.last_sent;
  // The first send, while last_sent still holds its default, is never delayed.
  if (logs.last_sent == std::chrono::steady_clock::time_point{} || since >= interval)
    return send_now(app, logs, now);
  // Rounded up to whole milliseconds so the later send cannot come before the interval has passed.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(interval - since);
  logs.send_waiting = true;
  // When no later send can be scheduled, the log is sent now, which also clears send_waiting.
  if (!app.events.later(wait, sender.flush)) send_now(app, logs, now);
}

} // namespace

void log(shell::AppHandle& app, LogLines& logs, std::string_view message, std::string_view level,
         const UtcClock& clock, const Sender& sender) {
  const auto when = clock();
  logs.push_back(log_entry_text(bounded_log_text(level), bounded_log_text(message), when), when);
  send(app, logs, sender);
}

void log_all(shell::AppHandle& app, LogLines& logs, const std::vector<std::string>& messages,
             std::string_view level, const UtcClock& clock, const Sender& sender) {
  for (const auto& message : messages) {
    const auto when = clock();
    logs.push_back(log_entry_text(bounded_log_text(level), bounded_log_text(message), when), when);
  }
  // One send covers the whole batch.
  send(app, logs, sender);
}

void refresh(shell::AppHandle& app, LogLines& logs, const Sender& sender) {
  send(app, logs, sender);
}

void send_due(shell::AppHandle& app, LogLines& logs, const SteadyClock& clock) {
  // Sends unconditionally and clears send_waiting, so the next send may schedule again.
  send_now(app, logs, clock ? clock() : std::chrono::steady_clock::now());
}

} // namespace kv::log
