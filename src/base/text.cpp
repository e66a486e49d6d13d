#include "base/text.h"

#include <cstring>

namespace kv {

// Requires i < s.size(). The lead byte sets the length, its payload bits and the smallest code
// point that length may carry. For example, C3 A9 gives len 2 and cp (0x03 << 6) | 0x29 = 0xE9,
// while C0 80 yields 0, which is below min 0x80, so it is refused as overlong.
std::size_t decode_utf8(std::string_view s, std::size_t i, std::uint32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  std::size_t len;
  std::uint32_t min;
  if ((b0 & 0xE0) == 0xC0)
    len = 2, cp = b0 & 0x1F, min = 0x80;
  else if ((b0 & 0xF0) == 0xE0)
    len = 3, cp = b0 & 0x0F, min = 0x800;
  else if ((b0 & 0xF8) == 0xF0)
    len = 4, cp = b0 & 0x07, min = 0x10000;
  else
    return 0;
  // A sequence cut off by the end of the text is refused rather than read past it.
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

namespace {

// Characters shown escaped: controls, combining marks (they would join the quote before
// them) and the invisible format characters.
bool is_non_printing(std::uint32_t cp) {
  struct Range {
    std::uint32_t lo, hi;
  };
  static constexpr Range ranges[] = {
      {0x00, 0x1F},     {0x7F, 0x9F},     {0xAD, 0xAD},     {0x300, 0x36F},     {0x483, 0x489},
      {0x591, 0x5BD},   {0x600, 0x605},   {0x61C, 0x61C},   {0x6DD, 0x6DD},     {0x180E, 0x180E},
      {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x2028, 0x202E},   {0x2060, 0x206F},
      {0x20D0, 0x20FF}, {0xD800, 0xDFFF}, {0xE000, 0xF8FF}, {0xFE00, 0xFE0F},   {0xFE20, 0xFE2F},
      {0xFEFF, 0xFEFF}, {0xFFF0, 0xFFFB}, {0xFFFE, 0xFFFF}, {0xE0000, 0xE0FFF}, {0xF0000, 0x10FFFF},
  };
  for (const auto& r : ranges)
    if (cp >= r.lo && cp <= r.hi) return true;
  return false;
}

struct Style {
  bool quote_marks;         // between double quotes, quotes and backslashes escaped
  bool escape_single_quote; // with quote_marks
  bool keep_layout;         // line breaks and tabs as they are
};

std::string escaped(std::string_view s, Style style) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 2);
  if (style.quote_marks) out += '"';
  for (std::size_t i = 0; i < s.size();) {
    std::uint32_t cp = 0;
    const std::size_t len = decode_utf8(s, i, cp);
    // A byte that starts no valid sequence is escaped alone and the walk resumes at the next byte,
    // so one bad byte never swallows the good ones after it.
    if (len == 0) {
      const auto b = static_cast<unsigned char>(s[i]);
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 0xF];
      ++i;
      continue;
    }
    const bool layout = style.keep_layout && (cp == '\n' || cp == '\t');
    // These checks come before the switch so that its escapes never touch these characters:
    // without quote marks, quotes and backslash pass as they are, and with keep_layout a line feed
    // or tab does too.
    if (layout || (!style.quote_marks && (cp == '\\' || cp == '"' || cp == '\''))) {
      out += static_cast<char>(cp);
      ++i;
      continue;
    }
    switch (cp) {
    case '\\':
      out += "\\\\";
      break;
    case '"':
      out += "\\\"";
      break;
    case '\'':
      out += style.escape_single_quote ? "\\'" : "'";
      break;
    case '\t':
      out += "\\t";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\0':
      out += "\\0";
      break;
    default:
      if (is_non_printing(cp)) {
        out += "\\u{";
        bool started = false;
        for (int shift = 20; shift >= 0; shift -= 4) {
          const auto digit = (cp >> shift) & 0xF;
          if (digit || started || shift == 0) {
            out += hex[digit];
            started = true;
          }
        }
        out += '}';
      } else {
        // A printable character is copied as its original bytes.
        out.append(s.substr(i, len));
      }
    }
    i += len;
  }
  if (style.quote_marks) out += '"';
  return out;
}

} // namespace

std::string quoted_text(std::string_view text, bool escape_single_quote) {
  return escaped(text, {true, escape_single_quote, false});
}

std::string shown_text(std::string_view text, bool keep_layout) {
  return escaped(text, {false, false, keep_layout});
}

std::size_t character_start(std::string_view text, std::size_t at) {
  // When at > 0, text[at] is read, so at must lie inside the text.
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
    --at;
  return at;
}

bool is_utf8(std::string_view bytes) {
  // Runs of ASCII, the bulk of an engine's report, are passed 16 bytes at a time; other
  // sequences are tested byte by byte against the ranges of well-formed UTF-8, which leave out
  // overlongs, surrogates and values past U+10FFFF.
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  constexpr std::uint64_t high_bits = 0x8080808080808080ULL;
  const auto continuation = [p](std::size_t at) { return (p[at] & 0xC0) == 0x80; };
  std::size_t i = 0;
  while (i < n) {
    // Two 8-byte loads are tested together against the high bit of every byte, and memcpy avoids
    // unaligned access. A byte of 0x80 or more breaks out to the checks below, which resume at i.
    while (i + 16 <= n) {
      std::uint64_t a, b;
      std::memcpy(&a, p + i, 8);
      std::memcpy(&b, p + i + 8, 8);
      if ((a | b) & high_bits) break;
      i += 16;
    }
    if (i >= n) break;
    const unsigned lead = p[i];
    if (lead < 0x80) {
      ++i;
    } else if (lead < 0xC2) { // a continuation byte, or the start of an overlong pair
      return false;
    } else if (lead < 0xE0) {
      if (i + 1 >= n || !continuation(i + 1)) return false;
      i += 2;
    } else if (lead < 0xF0) {
      if (i + 2 >= n) return false;
      // The second byte's range excludes overlongs and surrogates. For example, E0 80 80 fails
      // since 0x80 < 0xA0, and ED A0 80, which would be U+D800, fails since 0xA0 > 0x9F.
      const unsigned lo = lead == 0xE0 ? 0xA0 : 0x80; // no overlongs
      const unsigned hi = lead == 0xED ? 0x9F : 0xBF; // no surrogates
      if (p[i + 1] < lo || p[i + 1] > hi || !continuation(i + 2)) return false;
      i += 3;
    } else if (lead < 0xF5) {
      if (i + 3 >= n) return false;
      const unsigned lo = lead == 0xF0 ? 0x90 : 0x80; // no overlongs
      const unsigned hi = lead == 0xF4 ? 0x8F : 0xBF; // nothing past U+10FFFF
      if (p[i + 1] < lo || p[i + 1] > hi || !continuation(i + 2) || !continuation(i + 3)) return false;
      i += 4;
    } else {
      return false;
    }
  }
  return true;
}

} // namespace kv
