#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/json_writer.h"
#include "shell/core/app_handle.h"

namespace kv::shell {

// The largest call a page may send, as UTF-8 bytes of its JSON text, and the deepest nesting
// of that text: far above any real call (a project save is its file's text, a few megabytes at
// most; nothing the pages send nests more than a few levels), and small enough that a call is
// refused before it is parsed and that no walk of a parsed call (copy, dump) runs out of stack.
constexpr std::size_t max_call_bytes = std::size_t(64) << 20;
constexpr std::size_t max_call_depth = 512;

// Why a call's JSON text is refused before it is parsed; empty when it may be parsed.
std::string call_text_refusal(std::string_view text);
// The refusal of a call of `size` bytes (or of UTF-16 units, which are never more than its bytes).
std::string call_size_refusal(std::size_t size);

// The arguments of a page call: one JSON value as a rule, or raw bytes.
struct InvokeArgs {
  bool is_bytes = false;
  nlohmann::json value; // meaningful only when !is_bytes

  static InvokeArgs json(nlohmann::json v) { return {false, std::move(v)}; }
  static InvokeArgs bytes() { return {true, nullptr}; }
  // Parses the body of a call; a body that is not JSON, or one beyond the call limits, is
  // treated as a bytes payload.
  static InvokeArgs parse(std::string_view body);
};

// Answers one page call exactly once: with a JSON text, or with an error text that the page's
// promise is rejected with. Later answers are ignored. A reply of float rows goes to the rows
// sink when there is one, so that the channel can choose its form; else as its JSON text.
class Responder {
public:
  // ok = true: `payload` is a JSON text; ok = false: `payload` is the error text.
  using Sink = std::function<void(bool ok, std::string payload)>;
  using RowsSink = std::function<void(FloatRows rows)>;

  explicit Responder(Sink sink, RowsSink rows = nullptr) : sink_(std::move(sink)), rows_(std::move(rows)) {}
  // A moved-from responder counts as answered: the answer belongs to the new owner.
  Responder(Responder&& other) noexcept : sink_(std::move(other.sink_)), rows_(std::move(other.rows_)) {
    other.sink_ = nullptr;
    other.rows_ = nullptr;
  }
  Responder& operator=(Responder&& other) noexcept {
    if (this != &other) {
      sink_ = std::move(other.sink_);
      rows_ = std::move(other.rows_);
      other.sink_ = nullptr;
      other.rows_ = nullptr;
    }
    return *this;
  }
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;

  void resolve(std::string json_text) { answer(true, std::move(json_text)); }
  void resolve_rows(FloatRows rows) {
    if (!sink_) return;
    if (!rows_) return resolve(json_float_rows(rows));
    auto sink = std::move(rows_);
    sink_ = nullptr;
    rows_ = nullptr;
    sink(std::move(rows));
  }
  void reject(std::string error_text) { answer(false, std::move(error_text)); }
  bool answered() const { return !sink_; }

private:
  void answer(bool ok, std::string payload) {
    if (!sink_) return;
    auto sink = std::move(sink_);
    sink_ = nullptr;
    rows_ = nullptr;
    sink(ok, std::move(payload));
  }
  Sink sink_;
  RowsSink rows_;
};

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
