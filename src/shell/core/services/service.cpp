/*
 * Shared helpers for the services: reading text arguments and wording failures.
 */
#include "shell/core/services/service.h"

namespace kv::shell {

std::optional<std::string> text_arg(const nlohmann::json& args, std::string_view key) {
  const auto it = args.find(key);
  // A key that holds a number or null counts as missing.
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::string failure_text(const std::string& error, std::string_view fallback) {
  return error.empty() ? std::string(fallback) : error;
}

} // namespace kv::shell
