#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// Replies are written by hand rather than by a JSON library: every 32-bit float must come out
// as the shortest text that reads back as the same float, and long lists must be fast.

// The float text: shortest digits that read back as the same 32-bit float; plain notation for
// 1e-6 <= |v| < 1e13 (a whole number keeps ".0"), else "d.ddde<exp>"; null when not finite.
void write_json_float(std::string& out, float value);
// An unsigned integer in plain decimal digits.
void write_json_u64(std::string& out, std::uint64_t value);
// A JSON string. Quote and backslash are escaped, \b \t \n \f \r by name, other control
// characters as \u00XX; invalid UTF-8 is replaced by U+FFFD so the text is always valid JSON.
void write_json_string(std::string& out, std::string_view text);

// A 64-bit float in plain decimal with its shortest digits and ".0" when whole (1e21 ->
// "1000000000000000000000.0"); used in argument-error texts.
std::string plain_double_text(double value);

// [n,n,...] and ["s",...], compact.
std::string json_float_list(std::span<const float> values);
std::string json_string_list(std::span<const std::string> values);

// [[a,b,c],...], compact; Triple is any record of three floats, written in member order.
template <typename Triple> std::string json_triple_list(std::span<const Triple> values) {
  std::string out;
  out.reserve(values.size() * 30 + 2);
  out += '[';
  bool first = true;
  for (const auto& [a, b, c] : values) {
    out += first ? "[" : ",[";
    first = false;
    write_json_float(out, a);
    out += ',';
    write_json_float(out, b);
    out += ',';
    write_json_float(out, c);
    out += ']';
  }
  out += ']';
  return out;
}

// A small compact writer for nested records: keys in the order written, commas placed for us.
class JsonWriter {
public:
  explicit JsonWriter(std::string& out) : out_(out) {}

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view name);
  JsonWriter& value(float v);
  JsonWriter& value_u64(std::uint64_t v);
  JsonWriter& value(std::string_view text);
  JsonWriter& null();

private:
  void before_value();
  std::string& out_;
  std::vector<bool> first_; // one flag per open container: nothing written in it yet
  bool after_key_ = false;
};

} // namespace kv
