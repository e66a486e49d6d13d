#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/core/app_handle.h"
#include "shell/core/reply/responder.h"

namespace kv::shell {

// The largest call a page may send, as UTF-8 bytes of its JSON text, the deepest nesting of
// that text and the most values in it: far above any real call (a project save is its file's
// text, a few megabytes at most; an export of 10,000 runs lists 10,001 texts; nothing the pages
// send nests more than a few levels), and small enough that a call is refused before it is
// parsed, that no walk of a parsed call (copy, dump) runs out of stack, and that parsing one
// never takes the window's thread for long (64 MiB of empty objects are 21 million values and
// more than a gigabyte once parsed).
constexpr std::size_t max_call_bytes = std::size_t(64) << 20;
constexpr std::size_t max_call_depth = 512;
constexpr std::size_t max_call_values = 1'000'000;

// Fails, saying why, when a call's JSON text is refused before it is parsed.
Result<> check_call_text(std::string_view text);
// The refusal of a call of `size` bytes (or of UTF-16 units, which are never more than its bytes).
std::string call_size_refusal(std::size_t size);

// The arguments of a page call: one JSON value as a rule, or raw bytes.
struct InvokeArgs {
  bool is_bytes = false;
  nlohmann::json value; // meaningful only when !is_bytes

  static InvokeArgs json(nlohmann::json v) { return {false, std::move(v)}; }
  static InvokeArgs bytes() { return {true, nullptr}; }
};

// A page's call message, {"cmd": name, "args": value, "bytes": flag, "canTake": flag}, as read.
struct PageCall {
  std::string command;
  InvokeArgs args;
  bool can_take = false; // the page takes large replies through its extension
};
// Reads a call message; fails, saying why, for a text beyond the call limits, one that is not
// JSON (saying where, and whether a number is not finite or out of range or a text malformed),
// or one that names no command.
Result<PageCall> read_page_call(std::string_view text);

// One call of a page to a command of the program's own.
struct Invocation {
  std::string command;
  InvokeArgs args;
  AppHandle app;
  Responder responder;
};

// Returns true when it knew the command (and has answered), false to let the shell answer
// with its command-not-found error.
using CommandHandler = std::function<bool(Invocation&)>;

// The shell's answer to a command that no handler knows.
std::string command_not_found(std::string_view name);

} // namespace kv::shell
