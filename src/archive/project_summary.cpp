/*
 * Parses a project file's JSON text in one forward pass, keeping only the project name and its
 * postprocessor entries. Reader walks the text with a single position. document calls
 * project_file, which reaches entry through data and entry_list. Each of these records is read by
 * record, either as an object with named keys or as an array of fields in declared order. Keys
 * that are not among a record's fields are checked for syntax by skip_value and dropped. The first
 * failure stores its message with line and column in error, and every caller then unwinds by
 * returning false.
 */
#include "archive/project_summary.h"

#include <cstdint>

namespace kv::archive {

namespace {

class Reader {
public:
  explicit Reader(std::string_view text) : t_(text) {}

  // Whitespace is allowed around the top-level record; anything else after it is an error.
  bool document(ProjectFile& out) {
    ws();
    if (!project_file(out)) return false;
    ws();
    if (pos_ != t_.size()) return fail("trailing characters");
    return true;
  }

  // Empty until the first failure, then holds only that failure's message.
  std::string error;

private:
  // A record's fields, read from either form.
  struct Field {
    std::string_view key;
    bool required;
  };

  bool fail(std::string_view what) {
    // Only the first failure is kept, so a later message from an outer caller cannot replace the
    // more precise inner one.
    if (!error.empty()) return false;
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < pos_ && i < t_.size(); ++i) {
      if (t_[i] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    error = std::string(what) + " at line " + std::to_string(line) + " column " + std::to_string(column);
    return false;
  }

  void ws() {
    while (pos_ < t_.size() && (t_[pos_] == ' ' || t_[pos_] == '\t' || t_[pos_] == '\n' || t_[pos_] == '\r'))
      ++pos_;
  }
  bool at_end() const { return pos_ >= t_.size(); }
  char peek() const { return at_end() ? '\0' : t_[pos_]; }

  // Names the kind of value by its first character only, so "tru" still counts as a boolean.
  std::string found() const {
    if (at_end()) return "end of input";
    switch (peek()) {
    case '"':
      return "a string";
    case '{':
      return "a map";
    case '[':
      return "a sequence";
    case 't':
    case 'f':
      return "a boolean";
    case 'n':
      return "null";
    default:
      return (peek() == '-' || (peek() >= '0' && peek() <= '9')) ? "a number" : "an invalid value";
    }
  }

  bool type_error(std::string_view expected) {
    if (at_end()) return fail("EOF while parsing a value");
    return fail("invalid type: " + found() + ", expected " + std::string(expected));
  }

  // After an element or member: "," (true, more follows) or the closing bracket (false).
  bool next(char close, bool& more) {
    // Whitespace after the comma is skipped as well, so the caller starts on the next value; a
    // trailing comma as in "[1,]" then fails in the reader of the next element.
    ws();
    if (peek() == ',') {
      ++pos_;
      ws();
      more = true;
      return true;
    }
    if (peek() == close) {
      ++pos_;
      more = false;
      return true;
    }
    if (at_end()) return fail(close == '}' ? "EOF while parsing an object" : "EOF while parsing a list");
    return fail(close == '}' ? "expected `,` or `}`" : "expected `,` or `]`");
  }

  bool hex4(std::uint32_t& v) {
    // Reads exactly four hex digits, most significant first: "00e9" gives 0xE9.
    v = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return fail("EOF while parsing a string");
      const char c = t_[pos_++];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= static_cast<std::uint32_t>(c - 'A' + 10);
      else
        return fail("invalid escape");
    }
    return true;
  }

  static void put_utf8(std::string& out, std::uint32_t cp) {
    // Encodes a code point as one to four UTF-8 bytes; 0xE9, for example, becomes C3 A9.
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }

  // A JSON string at the current position; `out` may be null to step over it.
  bool string(std::string* out) {
    if (peek() != '"') return type_error("a string");
    ++pos_;
    for (;;) {
      if (at_end()) return fail("EOF while parsing a string");
      const char c = t_[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      // Raw bytes below 0x20 must be escaped; bytes from 0x80 up pass through unchecked.
      if (static_cast<unsigned char>(c) < 0x20) return fail("control character found while parsing a string");
      if (c != '\\') {
        // Copy the run of plain bytes at once.
        std::size_t end = pos_;
        while (end < t_.size() && t_[end] != '"' && t_[end] != '\\' &&
               static_cast<unsigned char>(t_[end]) >= 0x20)
          ++end;
        if (out) out->append(t_.substr(pos_, end - pos_));
        pos_ = end;
        continue;
      }
      ++pos_;
      if (at_end()) return fail("EOF while parsing a string");
      const char e = t_[pos_++];
      char plain = 0;
      switch (e) {
      case '"':
        plain = '"';
        break;
      case '\\':
        plain = '\\';
        break;
      case '/':
        plain = '/';
        break;
      case 'b':
        plain = '\b';
        break;
      case 'f':
        plain = '\f';
        break;
      case 'n':
        plain = '\n';
        break;
      case 'r':
        plain = '\r';
        break;
      case 't':
        plain = '\t';
        break;
      case 'u': {
        std::uint32_t cp = 0;
        if (!hex4(cp)) return false;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return fail("lone trailing surrogate in hex escape");
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (t_.substr(pos_, 2) != "\\u") return fail("lone leading surrogate in hex escape");
          pos_ += 2;
          std::uint32_t low = 0;
          if (!hex4(low)) return false;
          if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        if (out) put_utf8(*out, cp);
        continue;
      }
      default:
        return fail("invalid escape");
      }
      if (out) *out += plain;
    }
  }

  bool literal(std::string_view word) {
    // A different word fails, and so does a short one such as "tru" at the end of input, whose
    // substring is shorter than the word.
    if (t_.substr(pos_, word.size()) != word) return fail("expected value");
    pos_ += word.size();
    return true;
  }

  // Checks the JSON number grammar without converting the value: an optional minus, a lone 0 or a
  // digit run, then an optional fraction and exponent, each of which needs a digit. For "012" only
  // "0" is taken, and the "1" is left for the next read, which fails.
  bool number() {
    auto digit = [&] { return !at_end() && t_[pos_] >= '0' && t_[pos_] <= '9'; };
    if (peek() == '-') ++pos_;
    if (!digit()) return fail("invalid number");
    if (t_[pos_] == '0')
      ++pos_;
    else
      while (digit())
        ++pos_;
    if (peek() == '.') {
      ++pos_;
      if (!digit()) return fail("invalid number");
      while (digit())
        ++pos_;
    }
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!digit()) return fail("invalid number");
      while (digit())
        ++pos_;
    }
    return true;
  }

  // Steps over one well-formed value of any depth without recursion.
  bool skip_value() {
    std::vector<char> open; // the closing bracket of every container we are inside
    for (;;) {
      ws();
      switch (peek()) {
      case '{':
      case '[': {
        const char close = peek() == '{' ? '}' : ']';
        ++pos_;
        ws();
        // An empty container ends at once and counts as a complete value.
        if (peek() == close) {
          ++pos_;
          break;
        }
        open.push_back(close);
        // A non-empty object's first key and colon are read here, so the loop continues at its
        // first value.
        if (close == '}') {
          if (!string(nullptr)) return false;
          ws();
          if (peek() != ':') return fail(at_end() ? "EOF while parsing an object" : "expected `:`");
          ++pos_;
        }
        continue;
      }
      case '"':
        if (!string(nullptr)) return false;
        break;
      case 't':
        if (!literal("true")) return false;
        break;
      case 'f':
        if (!literal("false")) return false;
        break;
      case 'n':
        if (!literal("null")) return false;
        break;
      default:
        if (at_end()) return fail("EOF while parsing a value");
        if (peek() != '-' && (peek() < '0' || peek() > '9')) return fail("expected value");
        if (!number()) return false;
      }
      // A value ended: close what ends here, or go on to the next member or element.
      for (;;) {
        // For "[[1]]", both "]" are pushed and 1 is read; each "]" then pops one, and the empty
        // stack returns true.
        if (open.empty()) return true;
        bool more = false;
        if (!next(open.back(), more)) return false;
        if (!more) {
          open.pop_back();
          continue;
        }
        if (open.back() == '}') {
          if (!string(nullptr)) return false;
          ws();
          if (peek() != ':') return fail(at_end() ? "EOF while parsing an object" : "expected `:`");
          ++pos_;
        }
        break;
      }
    }
  }

  // Reads one record. `fields` in declared order; `read(i)` reads field i's value;
  // `absent(i)` gives a missing field its default (false when it has none).
  template <typename Read, typename Absent>
  bool record(std::string_view name, std::size_t count, const Field* fields, Read read, Absent absent) {
    if (peek() == '{') {
      ++pos_;
      ws();
      // seen catches duplicate keys during the loop and missing ones after it.
      std::vector<bool> seen(count, false);
      bool more = peek() != '}';
      if (!more) ++pos_;
      while (more) {
        if (peek() != '"') return fail(at_end() ? "EOF while parsing an object" : "key must be a string");
        std::string key;
        if (!string(&key)) return false;
        ws();
        if (peek() != ':') return fail(at_end() ? "EOF while parsing an object" : "expected `:`");
        ++pos_;
        ws();
        std::size_t index = count;
        // A key that matches no field leaves index at count, and its value is stepped over.
        for (std::size_t i = 0; i < count; ++i)
          if (fields[i].key == key) index = i;
        if (index == count) {
          if (!skip_value()) return false;
        } else {
          if (seen[index]) return fail("duplicate field `" + key + "`");
          seen[index] = true;
          if (!read(index)) return false;
        }
        if (!next('}', more)) return false;
      }
      for (std::size_t i = 0; i < count; ++i)
        if (!seen[i] && !absent(i)) return fail("missing field `" + std::string(fields[i].key) + "`");
      return true;
    }
    if (peek() == '[') {
      ++pos_;
      ws();
      const auto too_short = [&](std::size_t n) {
        return fail("invalid length " + std::to_string(n) + ", expected " + std::string(name) + " with " +
                    std::to_string(count) + (count == 1 ? " element" : " elements"));
      };
      std::size_t n = 0;
      bool more = peek() != ']';
      if (!more) ++pos_;
      while (more) {
        // Elements map to fields by position; one element more than count fails as trailing
        // elements.
        if (n == count)
          return fail("trailing elements: expected " + std::string(name) + " with " + std::to_string(count) +
                      (count == 1 ? " element" : " elements"));
        if (!read(n)) return false;
        ++n;
        if (!next(']', more)) return false;
      }
      // An empty array stands for a record whose only field has a default (an empty list).
      if (n < count) {
        for (std::size_t i = n; i < count; ++i)
          if (fields[i].required || !absent(i)) return too_short(n);
      }
      return true;
    }
    // Anything other than an object or an array fails as an invalid type that names the record.
    return type_error(name);
  }

  bool entry(PostprocessorEntry& e) {
    // Only group may be absent, and it then stays empty. In array form, all three must be present,
    // in the order group, name, dir.
    static constexpr Field fields[] = {{"group", false}, {"name", true}, {"dir", true}};
    return record(
        "struct PostprocessorEntry", 3, fields,
        [&](std::size_t i) {
          return string(i == 0 ? &e.group : i == 1 ? &e.name : &e.dir);
        },
        [&](std::size_t i) { return i == 0; });
  }

  // Each element may itself be an object or an array; entries are appended in file order, and
  // duplicates are kept.
  bool entry_list(std::vector<PostprocessorEntry>& list) {
    if (peek() != '[') return type_error("a sequence");
    ++pos_;
    ws();
    bool more = peek() != ']';
    if (!more) ++pos_;
    while (more) {
      PostprocessorEntry e;
      if (!entry(e)) return false;
      list.push_back(std::move(e));
      if (!next(']', more)) return false;
    }
    return true;
  }

  bool data(std::vector<PostprocessorEntry>& list) {
    // A missing postprocessor key leaves the list as it came in, and [] in array form does the
    // same.
    static constexpr Field fields[] = {{"postprocessor", false}};
    return record(
        "struct ProjectDataSection", 1, fields, [&](std::size_t) { return entry_list(list); },
        [&](std::size_t) { return true; });
  }

  bool project_file(ProjectFile& out) {
    // Both fields are required in either form; as keys they may come in any order.
    static constexpr Field fields[] = {{"name", true}, {"data", true}};
    return record(
        "struct ProjectFile", 2, fields,
        [&](std::size_t i) { return i == 0 ? string(&out.name) : data(out.postprocessor); },
        [&](std::size_t) { return false; });
  }

  // A view only: the text passed in must outlive the reader.
  std::string_view t_;
  std::size_t pos_ = 0;
};

} // namespace

Result<ProjectFile> read_project_summary(std::string_view text) {
  // A fresh reader per call, so no state carries over between texts; on failure only the message
  // is returned, and the partly filled result is dropped.
  Reader reader(text);
  ProjectFile result;
  if (!reader.document(result)) return Failure{reader.error};
  return result;
}

} // namespace kv::archive
