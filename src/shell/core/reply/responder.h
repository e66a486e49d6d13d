#pragma once

#include <functional>
#include <string>

#include "base/json_writer.h"

namespace kv::shell {

// Answers one page call exactly once: with a JSON text, or with an error text that the page's
// promise is rejected with. Later answers are ignored. A reply of float rows goes to the rows
// sink when there is one, so that the channel can choose its form (see wire.h); else as its
// JSON text.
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

} // namespace kv::shell
