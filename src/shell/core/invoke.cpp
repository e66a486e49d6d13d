#include "shell/core/invoke.h"

namespace kv::shell {

InvokeArgs InvokeArgs::parse(std::string_view body) {
  auto value = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return bytes();
  return json(std::move(value));
}

std::string command_not_found(std::string_view name) {
  std::string text = "Command ";
  text += name;
  text += " not found";
  return text;
}

} // namespace kv::shell
