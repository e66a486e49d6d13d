#pragma once

#include <optional>
#include <string>

#include "base/result.h"

namespace kv::test {

// The error text of a failed result, none for a success: an outcome that one EXPECT_EQ
// compares and prints.
template <typename T> std::optional<std::string> error_of(const Result<T>& result) {
  if (result.ok()) return std::nullopt;
  return result.error();
}

} // namespace kv::test
