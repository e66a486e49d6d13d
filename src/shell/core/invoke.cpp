#include "shell/core/invoke.h"

#include <cctype>
#include <optional>
#include <unordered_set>
#include <vector>

#include "base/text.h"

namespace kv::shell {

std::string call_size_refusal(std::size_t size) {
  return "A call may hold at most " + std::to_string(max_call_bytes) + " bytes; this one holds " +
         std::to_string(size);
}

Result<> check_call_text(std::string_view text) {
  if (text.size() > max_call_bytes) return Failure{call_size_refusal(text.size())};
  // One pass over the text, brackets and commas within strings not counted; a text that is no
  // JSON at all is left to the parser to refuse. Every value but the first opens a container or
  // follows a comma, so their sum bounds the values (an empty container counts one more).
  std::size_t depth = 0;
  std::size_t values = 1;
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
    } else if (c == ',') {
      ++values;
    } else if (c == '[' || c == '{') {
      ++values;
      if (++depth > max_call_depth)
        return Failure{"A call may nest at most " + std::to_string(max_call_depth) + " levels deep"};
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  if (values > max_call_values)
    return Failure{"A call may hold at most " + std::to_string(max_call_values) + " values; this one holds " +
                   std::to_string(values)};
  return Done{};
}

namespace {

// Builds the parsed value as the library's own reader does, and keeps where and why it failed.
// A key given twice in one object is refused: the reader would keep the last one silently, so a
// call could say one command to a check of its text and run another.
struct CallReader : nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
  using Base = nlohmann::detail::json_sax_dom_parser<nlohmann::json>;
  using Base::Base;
  std::size_t position = 0;
  std::string token;
  int id = 0;
  std::string what;
  std::optional<std::string> twice;                  // the key given twice
  std::vector<std::unordered_set<std::string>> keys; // of each object open
  bool start_object(std::size_t size) {
    keys.emplace_back();
    return Base::start_object(size);
  }
  bool end_object() {
    keys.pop_back();
    return Base::end_object();
  }
  bool key(std::string& name) {
    if (!keys.back().insert(name).second) {
      twice = name;
      return false;
    }
    return Base::key(name);
  }
  template <class Exception>
  bool parse_error(std::size_t at, const std::string& last_token, const Exception& error) {
    position = at;
    token = last_token;
    id = error.id;
    what = error.what();
    return false;
  }
};

// A token as it is shown in a refusal: a 400-digit number is not quoted whole.
std::string shown_token(std::string_view token) {
  constexpr std::size_t shown = 40;
  if (token.size() <= shown) return shown_text(token);
  return shown_text(token.substr(0, shown)) + "... (" + std::to_string(token.size()) + " characters)";
}

bool is_letter(char c) {
  return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

// Why a call's text is no JSON, as precisely as the reader's failure tells; "at byte n" counts
// from 1 and names the first byte of the value that was refused, or the byte where the text
// stops being JSON.
std::string refusal_of(std::string_view text, const CallReader& reader) {
  // The reader stops at the byte it could not take (for a number too large, just after it).
  const std::size_t stop = std::min(reader.position, text.size());
  const auto at = [](std::size_t index) { return " at byte " + std::to_string(index + 1); };
  if (reader.id == 406) { // the number's digits read as a 64-bit float give no finite value
    const std::size_t start = stop > reader.token.size() ? stop - reader.token.size() : 0;
    return "A call may hold only numbers within the range of a 64-bit float; this one holds " +
           shown_token(reader.token) + at(start);
  }
  // The word the reader stopped in tells a number that JSON cannot write (NaN, Infinity).
  std::size_t start = stop > 0 ? stop - 1 : 0;
  while (start > 0 && is_letter(text[start - 1]))
    --start;
  if (start > 0 && (text[start - 1] == '-' || text[start - 1] == '+')) --start;
  std::size_t end = start;
  if (end < text.size() && (text[end] == '-' || text[end] == '+')) ++end;
  while (end < text.size() && is_letter(text[end]))
    ++end;
  const std::string word(text.substr(start, end - start));
  std::string bare = word;
  if (!bare.empty() && (bare[0] == '-' || bare[0] == '+')) bare.erase(0, 1);
  for (auto& c : bare)
    c = char(std::tolower(static_cast<unsigned char>(c)));
  if (bare == "nan" || bare == "inf" || bare == "infinity")
    return "A call may hold only finite numbers; this one holds " + shown_token(word) + at(start);
  if (reader.what.find("invalid string") != std::string::npos) {
    // The reader stopped within the text: it begins at the last quote before that which no
    // backslash escapes.
    std::size_t quote = stop > 0 ? stop - 1 : 0;
    for (; quote > 0; --quote) {
      if (text[quote - 1] != '"') continue;
      std::size_t slashes = 0;
      while (quote - 1 > slashes && text[quote - 2 - slashes] == '\\')
        ++slashes;
      if (slashes % 2 == 0) break;
    }
    const std::size_t opening = quote > 0 ? quote - 1 : 0;
    std::string why;
    if (reader.what.find("surrogate") != std::string::npos)
      why = ": a lone half of a surrogate pair";
    else if (reader.what.find("UTF-8") != std::string::npos)
      why = ": bytes that are no UTF-8";
    else if (reader.what.find("control character") != std::string::npos)
      why = ": a control character that is not escaped";
    else if (reader.what.find("backslash") != std::string::npos ||
             reader.what.find("\\u") != std::string::npos)
      why = ": an escape that JSON does not know";
    return "A call holds a malformed text" + at(opening) + why;
  }
  return "A call must be a JSON text; this one is not" + at(stop > 0 ? stop - 1 : 0);
}

} // namespace

Result<PageCall> read_page_call(std::string_view text) {
  if (auto checked = check_call_text(text); !checked.ok()) return Failure{checked.error()};
  nlohmann::json body;
  CallReader reader(body, false);
  if (!nlohmann::json::sax_parse(text, &reader)) {
    if (reader.twice)
      return Failure{"A call may give each key of an object once; this one gives " +
                     quoted_text(*reader.twice) + " more than once"};
    return Failure{refusal_of(text, reader)};
  }
  if (!body.is_object() || !body.contains("cmd") || !body["cmd"].is_string())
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
