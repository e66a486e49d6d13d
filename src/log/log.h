#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/app_handle.h"

namespace kv::log {

using UtcClock = std::function<std::chrono::system_clock::time_point()>;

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

// The log is the JSON text of each entry, oldest first. The functions below change and send
// it as they are given it; the program keeps it in its shared store, behind the store's lock.
using LogLines = std::vector<std::string>;

// Appends one entry and sends the whole log as the event "log".
void log(shell::AppHandle& app, LogLines& logs, std::string_view message, std::string_view level,
         const UtcClock& clock = std::chrono::system_clock::now);

// Appends one entry per message, all at one level, and sends the whole log once.
void log_all(shell::AppHandle& app, LogLines& logs, const std::vector<std::string>& messages,
             std::string_view level, const UtcClock& clock = std::chrono::system_clock::now);

// Sends the whole log as the event "log". A failed send keeps the lines: the next "log" or
// "refresh" sends them again.
void refresh(shell::AppHandle& app, const LogLines& logs);

} // namespace kv::log
