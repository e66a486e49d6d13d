/*
 * Reads a command's arguments from the call's JSON one key at a time and keeps only the first
 * failure as error text. Each typed take checks failed() first, finds the key through member(),
 * then checks type and range before writing the caller's output, so a refused value leaves the
 * output untouched. describe_json_value names the value that was found.
 */
#include "app/args.h"

#include <limits>

#include "base/json_writer.h"
#include "base/text.h"

namespace kv {

namespace {

// Reads an unsigned value as uint64, so a value above the int64 range, such as
// 9223372036854775808, prints as itself and not as a negative number.
std::string integer_text(const nlohmann::json& v) {
  if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
  return std::to_string(v.get<std::int64_t>());
}

} // namespace

std::string describe_json_value(const nlohmann::json& value) {
  switch (value.type()) {
  case nlohmann::json::value_t::null:
    return "null";
  case nlohmann::json::value_t::boolean:
    return value.get<bool>() ? "boolean `true`" : "boolean `false`";
  case nlohmann::json::value_t::number_integer:
  case nlohmann::json::value_t::number_unsigned:
    return "integer `" + integer_text(value) + "`";
  case nlohmann::json::value_t::number_float:
    return "floating point `" + plain_double_text(value.get<double>()) + "`";
  case nlohmann::json::value_t::string:
    return "string " + quoted_text(value.get_ref<const std::string&>());
  case nlohmann::json::value_t::array:
    return "sequence";
  case nlohmann::json::value_t::object:
    return "map";
  default:
    return "bytes";
  }
}

// Always returns false, so a take can end with return fail(...). Takes check failed() before
// reaching here, so the first message is the one kept.
bool ArgReader::fail(std::string_view key, std::string cause) {
  error_ = "invalid args `";
  error_ += key;
  error_ += "` for command `";
  error_ += command_;
  error_ += "`: ";
  error_ += cause;
  return false;
}

// A bytes payload, a key that is absent and a value that is not an object all record an error and
// return null, so callers need to test only the pointer.
const nlohmann::json* ArgReader::member(std::string_view key) {
  if (args_.is_bytes) {
    fail(key, "command " + std::string(command_) + " expected a value for key " + std::string(key) +
                  " but the IPC call used a bytes payload");
    return nullptr;
  }
  if (args_.value.is_object()) {
    auto it = args_.value.find(key);
    if (it != args_.value.end()) return &*it;
  }
  fail(key, "command " + std::string(command_) + " missing required key " + std::string(key));
  return nullptr;
}

bool ArgReader::text(std::string_view key, std::string& out) {
  if (failed()) return false;
  const auto* v = member(key);
  if (!v) return false;
  if (!v->is_string()) return fail(key, "invalid type: " + describe_json_value(*v) + ", expected a string");
  out = v->get<std::string>();
  return true;
}

bool ArgReader::text_list(std::string_view key, std::vector<std::string>& out) {
  if (failed()) return false;
  const auto* v = member(key);
  if (!v) return false;
  if (!v->is_array()) return fail(key, "invalid type: " + describe_json_value(*v) + ", expected a sequence");
  std::vector<std::string> items;
  items.reserve(v->size());
  // Collects into a local vector and assigns it only at the end, so a non-string element anywhere
  // leaves out unchanged.
  for (const auto& element : *v) {
    if (!element.is_string())
      return fail(key, "invalid type: " + describe_json_value(element) + ", expected a string");
    items.push_back(element.get<std::string>());
  }
  out = std::move(items);
  return true;
}

bool ArgReader::usize(std::string_view key, std::uint64_t& out) {
  if (failed()) return false;
  const auto* v = member(key);
  if (!v) return false;
  constexpr std::string_view wanted = "usize";
  // A non-negative integer may be held as signed or unsigned, and both kinds are accepted. Only a
  // negative signed value is refused, e.g. -1 gives "invalid value: integer `-1`, expected usize".
  if (v->is_number_unsigned()) {
    out = v->get<std::uint64_t>();
    return true;
  }
  if (v->is_number_integer()) {
    const auto n = v->get<std::int64_t>();
    if (n < 0)
      return fail(key, "invalid value: integer `" + std::to_string(n) + "`, expected " + std::string(wanted));
    out = static_cast<std::uint64_t>(n);
    return true;
  }
  return fail(key, "invalid type: " + describe_json_value(*v) + ", expected " + std::string(wanted));
}

bool ArgReader::i32(std::string_view key, std::int32_t& out) {
  if (failed()) return false;
  const auto* v = member(key);
  if (!v) return false;
  constexpr std::string_view wanted = "i32";
  if (v->is_number_integer() || v->is_number_unsigned()) {
    const bool fits =
        v->is_number_unsigned()
            ? v->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
            : v->get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                  v->get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
    if (!fits)
      return fail(key, "invalid value: integer `" + integer_text(*v) + "`, expected " + std::string(wanted));
    // Reading as int64 here also covers unsigned values, because fits has already capped them at
    // INT32_MAX; 3000000000, for example, fails above as an invalid value.
    out = static_cast<std::int32_t>(v->get<std::int64_t>());
    return true;
  }
  return fail(key, "invalid type: " + describe_json_value(*v) + ", expected " + std::string(wanted));
}

bool ArgReader::optional_flag(std::string_view key, bool& out) {
  if (failed()) return false;
  // A missing key, a bytes payload or a non-object value counts as left out and succeeds without
  // touching out; only a present non-boolean fails.
  if (args_.is_bytes || !args_.value.is_object() || !args_.value.contains(key)) return true;
  const auto& v = args_.value[std::string(key)];
  if (!v.is_boolean()) return fail(key, "invalid type: " + describe_json_value(v) + ", expected a boolean");
  out = v.get<bool>();
  return true;
}

} // namespace kv
