#pragma once

#include <cstdint>
#include <functional>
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
// The same into a buffer with room for kMaxJsonFloatChars; returns the end of the text.
inline constexpr std::size_t kMaxJsonFloatChars = 24; // "-1000000000000.0", "-1.1754944e-38"
char* write_json_float_chars(char* out, float value);
// An unsigned integer in plain decimal digits.
void write_json_u64(std::string& out, std::uint64_t value);
// A JSON string. Quote and backslash are escaped, \b \t \n \f \r by name, other control
// characters as \u00XX; invalid UTF-8 is replaced by U+FFFD so the text is always valid JSON.
void write_json_string(std::string& out, std::string_view text);
// The same as a text of its own.
std::string json_text(std::string_view text);

// A 64-bit float in plain decimal with its shortest digits and ".0" when whole (1e21 ->
// "1000000000000000000000.0"); used in argument-error texts.
std::string plain_double_text(double value);

// [n,n,...] and ["s",...], compact.
std::string json_float_list(std::span<const float> values);
std::string json_string_list(std::span<const std::string> values);
// The bytes as a list of their values ([0,255,...]), written in one pass into a text sized
// exactly once: a file of megabytes is a list of millions.
std::string json_byte_list(std::string_view bytes);

// Appends to a text through a small buffer, so a long reply is written without zero-filling
// a worst-case allocation first.
class ChunkedText {
public:
  explicit ChunkedText(std::size_t expected) { out_.reserve(expected); }
  // Room for at least `n` more characters (n <= kRoom).
  char* room(std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n) flush();
    return p_;
  }
  void advance(char* to) { p_ = to; }
  std::string take() {
    flush();
    return std::move(out_);
  }
  static constexpr std::size_t kRoom = 256;

private:
  void flush() {
    out_.append(buf_, static_cast<std::size_t>(p_ - buf_));
    p_ = buf_;
  }
  std::string out_;
  char buf_[1 << 16];
  char* p_ = buf_;
  char* end_ = buf_ + sizeof buf_;
};

// How many items of a long list one thread writes at a time.
inline constexpr std::size_t kJsonListPiece = 16384;

// Writes one piece of a list into `text`: the items [begin, end), each after a comma except
// the list's first item.
using JsonPieceWriter = std::function<void(ChunkedText& text, std::size_t begin, std::size_t end)>;

// A JSON array of `count` items. A long list is written in pieces of kJsonListPiece items on
// all cores and joined in order, so the text is the same as one thread writes; a large reply
// is otherwise ready only after the page's whole JSON.parse time once more.
std::string json_list_in_pieces(std::size_t count, std::size_t chars_per_item, const JsonPieceWriter& write);

// A reply that is a list of 32-bit floats ([a,b,...], width 1) or of rows of `width` of them
// ([[a,b,c],...]), kept as the floats until the channel to the page knows which form it takes:
// the JSON text, or the numbers as a JSON reader reads them from that text (the large-reply
// path, described in shell/core/reply/wire.h). Its text form and read-back stay beside the
// float writer, whose shortest-digit rules they follow.
struct FloatRows {
  std::size_t width = 1;
  std::vector<float> values; // row after row; a multiple of `width` long
};

// The JSON text of the rows: the same as json_float_list writes for width 1.
std::string json_float_rows(const FloatRows& rows);

// The number that a JSON reader makes of `value`'s text (write_json_float): the 64-bit float
// nearest to its shortest decimal digits, which is in general not the float's own value
// (0.1f is 0.100000001490116..., its text 0.1); NaN where the text is null.
double json_float_read_back(float value);
// The same for a whole list, into out[0, values.size()); long lists on all cores.
void json_floats_read_back(std::span<const float> values, double* out);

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
