#include "shell/core/invoke.h"

#include "base/text.h"

namespace kv::shell {

std::string call_size_refusal(std::size_t size) {
  return "A call may hold at most " + std::to_string(max_call_bytes) + " bytes; this one holds " +
         std::to_string(size);
}

Result<> check_call_text(std::string_view text) {
  if (text.size() > max_call_bytes) return Failure{call_size_refusal(text.size())};
  // One pass over the text, brackets within strings not counted; a text that is no JSON at
  // all is left to the parser to refuse.
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_call_depth)
        return Failure{"A call may nest at most " + std::to_string(max_call_depth) + " levels deep"};
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return Done{};
}

Result<PageCall> read_page_call(std::string_view text) {
  if (auto checked = check_call_text(text); !checked.ok()) return Failure{checked.error()};
  auto body = nlohmann::json::parse(text, nullptr, false);
  if (body.is_discarded() || !body.is_object() || !body.contains("cmd") || !body["cmd"].is_string())
    return Failure{"A call must name its command"};
  // A flag of another type counts as absent (value() would throw for it).
  auto flag = [&body](const char* key) {
    auto it = body.find(key);
    return it != body.end() && it->is_boolean() && it->get<bool>();
  };
  PageCall call{body["cmd"].get<std::string>(),
                body.contains("args") ? InvokeArgs::json(std::move(body["args"])) : InvokeArgs::json(nullptr),
                flag("canTake")};
  if (flag("bytes")) call.args = InvokeArgs::bytes();
  return call;
}

std::string command_not_found(std::string_view name) {
  // The name as sent, only what cannot be shown escaped: "log\0x" is not reported as "log".
  std::string text = "Command ";
  text += shown_text(name);
  text += " not found";
  return text;
}

} // namespace kv::shell
