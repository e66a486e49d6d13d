#pragma once

// The way a page's call and its answer travel between the page, the shell and the page
// extension. This is the one description of it; the shell's call channel
// (shell/gtk/call_channel.cpp), the page extension (shell/gtk/page_extension/) and the page's
// bridge (web/src/lib/host/webview.ts) each implement their side of it.
//
// A call: one script message "kelvara" whose body is the JSON text
//   {"cmd": name, "args": {...}, "canTake": true, "bytes": true}
// "args" may be left out (null); "canTake" is sent by a bridge that has the extension's take
// function, "bytes" (rarely) marks arguments that are raw bytes. A call beyond the call limits
// (invoke.h) is refused before it is parsed.
//
// An answer: the script message's reply, given once, in the order of the window's answers and
// events (answer_order.h):
//   - a value: a string, the value's JSON text as it stands (no marker in front of it, which
//     would copy a large reply once more);
//   - a rejection: an object {error: text};
//   - a value the extension holds: {take: ticket} for a JSON text, or {take: ticket, rows:
//     width} for rows of numbers; the bridge hands the ticket to `take_reply_function`, which
//     gives the text as a string or the numbers as one Float64Array, once.
//
// A value goes to the extension only when the call said "canTake", the view's page told the
// shell it can take them, and the value is large: a JSON text of `shared_reply_threshold` bytes
// or more, or rows of numbers of `shared_rows_threshold` bytes or more. The shell then sends the
// message `shared_reply_message` (ticket, size in bytes, row width; 0 for a JSON text) with one
// descriptor: a sealed memory file (sealed_file.h) holding the JSON text's bytes, or the rows'
// numbers as native 64-bit floats, row after row. Each number is what a JSON reader makes of
// that number's text in the reply (json_float_read_back in base/json_writer.h), NaN for null,
// so that the page gets the same values either way. The extension checks the file and answers
// `shared_reply_held`, or `shared_reply_refused` (why); a refused or lost message sends the value
// the usual way, as its JSON text.
//
// Tickets are 16 lower-case hexadecimal digits, fresh for each reply and not guessable from
// the ones a page saw. The extension holds a reply for the one page that made the call, drops
// it with that page's document, and tells the shell with `page_channel_message` (can take)
// whenever a document starts whether it is one of the program's own pages (`within_origin`).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

std::string format_ticket(std::uint64_t ticket);
std::optional<std::uint64_t> parse_ticket(std::string_view text);
// A fresh ticket that a page cannot guess from the ones it saw.
std::uint64_t new_ticket();

} // namespace kv::shell
