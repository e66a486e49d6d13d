#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/invoke.h"

namespace kv {

// Takes a command's arguments by key, one at a time, in the order the command asks for them.
// The first argument that cannot be taken leaves its error text in error() and every later
// take fails at once, so a command reports only the first bad argument.
class ArgReader {
public:
  ArgReader(std::string_view command, const shell::InvokeArgs& args) : command_(command), args_(args) {}

  bool text(std::string_view key, std::string& out);
  bool text_list(std::string_view key, std::vector<std::string>& out);
  bool usize(std::string_view key, std::uint64_t& out);
  bool i32(std::string_view key, std::int32_t& out);
  // A true or false that callers may leave out: `out` keeps its value when the key is absent.
  bool optional_flag(std::string_view key, bool& out);

  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

private:
  const nlohmann::json* member(std::string_view key);
  bool fail(std::string_view key, std::string cause);

  std::string_view command_;
  const shell::InvokeArgs& args_;
  std::string error_;
};

// How an argument error names the JSON value it found: "null", "boolean `true`",
// "integer `-1`", "floating point `2.5`", "string \"3\"", "sequence", "map".
std::string describe_json_value(const nlohmann::json& value);

} // namespace kv
