#pragma once

#include <string>
#include <utility>
#include <variant>

namespace kv {

// Why an operation failed, in the words shown to the user.
struct Failure {
  std::string text;
};

// The value of an operation that gives none.
struct Done {};

// Either the value of an operation or why it failed; the error travels up unchanged to the
// one place that answers the caller.
template <typename T = Done> class Result {
public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  const std::string& error() const { return std::get<1>(state_).text; }

private:
  std::variant<T, Failure> state_;
};

} // namespace kv
