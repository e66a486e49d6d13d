/*
 * Turns floats, integers, strings and byte lists into compact JSON text for replies. Each float
 * goes through shortest_decimal, which splits the shortest scientific text of to_chars into sign,
 * digits and exponent; put_plain or an exponent form then lays those digits out, and
 * json_float_read_back rebuilds the double a JSON reader would parse from that same text. Long
 * lists are cut into pieces of kJsonListPiece items, written on all cores through parallel_for
 * into ChunkedText buffers and joined in order. JsonWriter keeps a flag per open container and an
 * after-key flag, so commas fall only between siblings; begin and end calls must pair.
 */
#include "base/json_writer.h"

#include "base/text.h"
#include "base/workers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <system_error>

namespace kv {

namespace {

// Splits the shortest scientific text of to_chars ("-1.2345e+03") into sign, digits and the
// decimal exponent of the first digit.
struct Decimal {
  bool negative = false;
  char digits[24];
  int count = 0;
  int exponent = 0;
};

// With no precision, scientific to_chars gives the shortest digits that read back as `value`:
// 1234.5f gives "1.2345e+03", so digits "12345", count 5, exponent 3; zero gives "0e+00", so
// digits "0" and exponent 0. The exponent always carries a sign, which the parse below skips.
template <typename F> Decimal shortest_decimal(F value) {
  char buf[64];
  auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  Decimal d;
  const char* p = buf;
  if (*p == '-') {
    d.negative = true;
    ++p;
  }
  for (; p < result.ptr && *p != 'e'; ++p) {
    if (*p != '.') d.digits[d.count++] = *p;
  }
  ++p; // 'e'
  bool neg_exp = *p == '-';
  ++p; // sign
  int e = 0;
  for (; p < result.ptr; ++p)
    e = e * 10 + (*p - '0');
  d.exponent = neg_exp ? -e : e;
  return d;
}

void append_zeros(std::string& out, int n) {
  if (n > 0) out.append(static_cast<std::size_t>(n), '0');
}

// point counts the digits before the decimal point: digits "12345" with exponent 3 give "1234.5";
// digits "15" with exponent -3 give point -2 and "0.0015"; digits "1" with exponent 21 give "1",
// 21 zeros and ".0".
void append_plain(std::string& out, const Decimal& d) {
  const int point = d.exponent + 1; // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    append_zeros(out, -point);
    out.append(d.digits, d.count);
  } else if (point >= d.count) {
    out.append(d.digits, d.count);
    append_zeros(out, point - d.count);
    out += ".0";
  } else {
    out.append(d.digits, point);
    out += '.';
    out.append(d.digits + point, d.count - point);
  }
}

// The plain form of a float into a buffer: at most 13 digits before the point or 5 zeros
// after it, so kMaxJsonFloatChars always suffices.
char* put_plain(char* p, const Decimal& d) {
  const int point = d.exponent + 1;
  if (point <= 0) {
    *p++ = '0';
    *p++ = '.';
    for (int i = 0; i < -point; ++i)
      *p++ = '0';
    std::memcpy(p, d.digits, static_cast<std::size_t>(d.count));
    return p + d.count;
  }
  if (point >= d.count) {
    std::memcpy(p, d.digits, static_cast<std::size_t>(d.count));
    p += d.count;
    for (int i = d.count; i < point; ++i)
      *p++ = '0';
    *p++ = '.';
    *p++ = '0';
    return p;
  }
  std::memcpy(p, d.digits, static_cast<std::size_t>(point));
  p += point;
  *p++ = '.';
  std::memcpy(p, d.digits + point, static_cast<std::size_t>(d.count - point));
  return p + (d.count - point);
}

} // namespace

// Writes at most kMaxJsonFloatChars characters; the caller provides the room.
char* write_json_float_chars(char* p, float value) {
  if (!std::isfinite(value)) {
    std::memcpy(p, "null", 4);
    return p + 4;
  }
  // Whole numbers below 2^23 are exact, and their shortest digits are their integer digits:
  // positions and sample indices take this path.
  if (value != 0.0f && value > -8388608.0f && value < 8388608.0f &&
      static_cast<float>(static_cast<std::int32_t>(value)) == value) {
    // A value below 2^23 has at most 7 digits plus a sign, well within the 12 characters allowed.
    p = std::to_chars(p, p + 12, static_cast<std::int32_t>(value)).ptr;
    *p++ = '.';
    *p++ = '0';
    return p;
  }
  const Decimal d = shortest_decimal(value);
  if (d.negative) *p++ = '-';
  const int point = d.exponent + 1;
  // From 1e-6 (exponent -6, point -5, "0.000001") to just below 1e13 the plain form is used; 1e13
  // has point 14 and becomes "1e13".
  if (point >= -5 && point <= 13) return put_plain(p, d);
  *p++ = d.digits[0];
  if (d.count > 1) {
    *p++ = '.';
    std::memcpy(p, d.digits + 1, static_cast<std::size_t>(d.count - 1));
    p += d.count - 1;
  }
  *p++ = 'e';
  // The exponent is written bare, without "+" or leading zeros: 1.5e-7f ends in "e-7".
  return std::to_chars(p, p + 8, d.exponent).ptr;
}

// Zero and -0.0 also take this path and come back as themselves.
double json_float_read_back(float value) {
  if (!std::isfinite(value)) return std::numeric_limits<double>::quiet_NaN();
  // A whole number below 2^24 is written with its integer digits, which read back exactly.
  if (value > -16777216.0f && value < 16777216.0f && std::trunc(value) == value) return value;
  const Decimal d = shortest_decimal(value);
  std::uint64_t digits = 0;
  for (int i = 0; i < d.count; ++i)
    digits = digits * 10 + static_cast<std::uint64_t>(d.digits[i] - '0');
  // value = digits * 10^scale. With at most nine digits and 10^|scale| exact in a double, one
  // multiplication or division rounds correctly, as the reader's own conversion does.
  const int scale = d.exponent - (d.count - 1);
  static constexpr double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                      1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  double read;
  if (scale >= 0 && scale <= 22)
    read = static_cast<double>(digits) * powers[scale];
  else if (scale < 0 && scale >= -22)
    read = static_cast<double>(digits) / powers[-scale];
  else {
    // Beyond the exact powers (below 1e-22 or from 1e23 on): the library's correctly
    // rounded conversion of "<digits>e<scale>".
    char text[32];
    // A float's shortest text has at most nine digits, so 16 characters hold them with room to
    // spare.
    char* end = std::to_chars(text, text + 16, digits).ptr;
    *end = 'e';
    end = std::to_chars(end + 1, text + sizeof text, scale).ptr;
    std::from_chars(text, end, read);
  }
  return d.negative ? -read : read;
}

void json_floats_read_back(std::span<const float> values, double* out) {
  // Each index is written by one range only, so threads never share an element of `out`.
  auto convert = [values, out](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i)
      out[i] = json_float_read_back(values[i]);
  };
  // A list of one piece or less is converted on the calling thread.
  if (values.size() <= kJsonListPiece) return convert(0, values.size());
  parallel_for(values.size(), kJsonListPiece, core_count(), convert);
}

void write_json_float(std::string& out, float value) {
  char buf[kMaxJsonFloatChars];
  out.append(buf, write_json_float_chars(buf, value));
}

void write_json_u64(std::string& out, std::uint64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

std::string plain_double_text(double value) {
  std::string out;
  // Non-finite values get readable names rather than JSON, since the text only goes into messages.
  if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value < 0 ? "-inf" : "inf");
  const Decimal d = shortest_decimal(value);
  if (d.negative) out += '-';
  append_plain(out, d);
  return out;
}

void write_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  // Printable ASCII and valid UTF-8 sequences pile up in the run and are copied in one append when
  // an escape or the end is reached.
  std::size_t run = 0; // start of the pending run of bytes copied as they are
  std::size_t i = 0;
  auto flush = [&] { out.append(text.data() + run, i - run); };
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      std::uint32_t code_point;
      const std::size_t n = decode_utf8(text, i, code_point);
      if (n != 0) {
        i += n;
        continue;
      }
      flush();
      // Only the one bad byte is replaced; decoding resumes at the next byte, so a broken sequence
      // can yield several replacement characters.
      out += "\xEF\xBF\xBD";
      run = ++i;
      continue;
    }
    flush();
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\b':
      out += "\\b";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\f':
      out += "\\f";
      break;
    case '\r':
      out += "\\r";
      break;
    default:
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
    run = ++i;
  }
  flush();
  out += '"';
}

std::string json_text(std::string_view text) {
  std::string out;
  write_json_string(out, text);
  return out;
}

// chars_per_item only sizes the first reservation; ChunkedText grows past it when items are
// longer.
std::string json_list_in_pieces(std::size_t count, std::size_t chars_per_item, const JsonPieceWriter& write) {
  const std::size_t pieces = (count + kJsonListPiece - 1) / kJsonListPiece;
  if (pieces <= 1) {
    ChunkedText text(count * chars_per_item + 2);
    char* p = text.room(1);
    *p++ = '[';
    text.advance(p);
    write(text, 0, count);
    p = text.room(1);
    *p++ = ']';
    text.advance(p);
    return text.take();
  }
  std::vector<std::string> texts(pieces);
  // One piece per task; because each writer decides on its comma by the global index, the pieces
  // join without extra separators.
  parallel_for(pieces, 1, core_count(), [&](std::size_t first, std::size_t last) {
    for (std::size_t piece = first; piece < last; ++piece) {
      const std::size_t begin = piece * kJsonListPiece;
      const std::size_t end = std::min(count, begin + kJsonListPiece);
      // The buffer of a writer is large; it lives on the heap, not on a helper's stack.
      auto text = std::make_unique<ChunkedText>((end - begin) * chars_per_item);
      write(*text, begin, end);
      texts[piece] = text->take();
    }
  });
  std::size_t total = 2;
  for (const auto& t : texts)
    total += t.size();
  std::string out;
  out.reserve(total);
  out += '[';
  for (auto& t : texts) {
    out += t;
    // Each piece's memory is freed right after it is copied, so the pieces and the joined text are
    // not all held at once.
    std::string().swap(t);
  }
  out += ']';
  return out;
}

std::string json_float_list(std::span<const float> values) {
  return json_list_in_pieces(values.size(), 10,
                             [values](ChunkedText& text, std::size_t begin, std::size_t end) {
                               for (std::size_t i = begin; i < end; ++i) {
                                 char* p = text.room(kMaxJsonFloatChars + 1);
                                 // A comma before every item except index 0 of the whole list, not
                                 // of the piece.
                                 if (i) *p++ = ',';
                                 p = write_json_float_chars(p, values[i]);
                                 text.advance(p);
                               }
                             });
}

std::string json_float_rows(const FloatRows& rows) {
  // A trailing partial row (values.size() not a multiple of width) is dropped by the division
  // below.
  if (rows.width <= 1) return json_float_list(rows.values);
  const std::size_t width = rows.width;
  const float* values = rows.values.data();
  return json_list_in_pieces(rows.values.size() / width, 8 * width + 3,
                             [width, values](ChunkedText& text, std::size_t begin, std::size_t end) {
                               for (std::size_t i = begin; i < end; ++i) {
                                 // Room for the comma and the opening bracket of the row.
                                 char* p = text.room(2);
                                 if (i) *p++ = ',';
                                 *p++ = '[';
                                 for (std::size_t k = 0; k < width; ++k) {
                                   // The position is committed before each room() call, because
                                   // room() may flush the buffer and must know where the text
                                   // ends.
                                   text.advance(p);
                                   // Two extra characters: the comma before the value, and the
                                   // closing "]" written after the last value.
                                   p = text.room(kMaxJsonFloatChars + 2);
                                   if (k) *p++ = ',';
                                   p = write_json_float_chars(p, values[i * width + k]);
                                 }
                                 *p++ = ']';
                                 text.advance(p);
                               }
                             });
}

std::string json_string_list(std::span<const std::string> values) {
  std::string out;
  out += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ',';
    write_json_string(out, values[i]);
  }
  out += ']';
  return out;
}

std::string json_byte_list(std::string_view bytes) {
  // Each byte's digits and their count, worked out once.
  struct Digits {
    char text[3];
    std::uint8_t size;
  };
  static const auto table = [] {
    std::array<Digits, 256> t{};
    for (unsigned v = 0; v < 256; ++v) {
      const std::string digits = std::to_string(v);
      t[v].size = static_cast<std::uint8_t>(digits.size());
      std::memcpy(t[v].text, digits.data(), digits.size());
    }
    return t;
  }();
  // Two brackets, a comma between each pair of bytes, and each byte's digit count: the bytes 7 and
  // 255 give 2 + 1 + 1 + 3 = 7.
  std::size_t size = 2 + (bytes.empty() ? 0 : bytes.size() - 1);
  for (const char c : bytes)
    size += table[static_cast<unsigned char>(c)].size;
  // Two bytes of room past the end: every byte's digits are copied three at a time.
  std::string out(size + 2, '\0');
  char* at = out.data();
  *at++ = '[';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) *at++ = ',';
    const auto& d = table[static_cast<unsigned char>(bytes[i])];
    // The copy can write up to two bytes past this byte's digits; the two spare bytes at the end
    // absorb that for the last byte.
    std::memcpy(at, d.text, 3); // the table's room is 3; only `size` of them count
    at += d.size;
  }
  *at = ']';
  // Drops the two spare bytes, leaving the "]" at index size - 1 as the last character.
  out.resize(size);
  return out;
}

// A value right after a key takes no comma, since the key has already written its colon. At the
// top level, with no container open, nothing is added either.
void JsonWriter::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  // Inside a container, the first item clears the flag and every later item is preceded by a
  // comma.
  if (!first_.empty()) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
}

JsonWriter& JsonWriter::begin_object() {
  before_value();
  out_ += '{';
  first_.push_back(true);
  return *this;
}

// Must follow a begin_object; it closes the innermost container without checking which kind was
// opened.
JsonWriter& JsonWriter::end_object() {
  out_ += '}';
  first_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  before_value();
  out_ += '[';
  first_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  out_ += ']';
  first_.pop_back();
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  before_value();
  write_json_string(out_, name);
  out_ += ':';
  // The next value, array or object belongs to this key and must come before another key.
  after_key_ = true;
  return *this;
}

JsonWriter& JsonWriter::value(float v) {
  before_value();
  write_json_float(out_, v);
  return *this;
}

JsonWriter& JsonWriter::value_u64(std::uint64_t v) {
  before_value();
  write_json_u64(out_, v);
  return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
  before_value();
  write_json_string(out_, text);
  return *this;
}

JsonWriter& JsonWriter::null() {
  before_value();
  out_ += "null";
  return *this;
}

} // namespace kv
