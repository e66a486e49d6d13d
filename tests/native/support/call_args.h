#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/core/invoke.h"

namespace kv::test {

// The arguments of a page call as the call channel hands them on: the "args" value of the
// page's message, parsed. A text that is not JSON fails the test that wrote it.
inline shell::InvokeArgs call_args(std::string_view json_text) {
  return shell::InvokeArgs::json(nlohmann::json::parse(json_text));
}

} // namespace kv::test
