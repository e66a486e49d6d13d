#include "archive/paths.h"

#include <cstdint>
#include <vector>

namespace kv::archive {

namespace {

// Length of the drive, root or share prefix at the start of the text.
std::size_t prefix_length(std::string_view t) {
  if (starts_with_drive(t)) return is_separator(t.size() > 2 ? t[2] : 'x') ? 3 : 2;
  if (t.size() >= 2 && is_separator(t[0]) && is_separator(t[1])) {
    // \\server\share: both names belong to the prefix.
    std::size_t i = 2;
    for (int names = 0; names < 2 && i < t.size(); ++names) {
      while (i < t.size() && !is_separator(t[i]))
        ++i;
      if (names == 0 && i < t.size()) ++i;
    }
    return i;
  }
  if (!t.empty() && is_separator(t[0])) return 1;
  return 0;
}

std::vector<std::string_view> components(std::string_view t) {
  std::vector<std::string_view> out;
  std::size_t i = prefix_length(t);
  while (i < t.size()) {
    std::size_t j = i;
    while (j < t.size() && !is_separator(t[j]))
      ++j;
    const auto c = t.substr(i, j - i);
    if (!c.empty() && c != ".") out.push_back(c);
    i = j + 1;
  }
  return out;
}

// Decodes one UTF-8 sequence at `i`; returns its length, or 0 when the bytes are not UTF-8.
std::size_t decode_utf8(std::string_view s, std::size_t i, std::uint32_t &cp) {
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
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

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
  for (const auto &r : ranges)
    if (cp >= r.lo && cp <= r.hi) return true;
  return false;
}

std::string quoted(std::string_view s, bool escape_single_quote) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "\"";
  out.reserve(s.size() + 2);
  for (std::size_t i = 0; i < s.size();) {
    std::uint32_t cp = 0;
    const std::size_t len = decode_utf8(s, i, cp);
    if (len == 0) {
      const auto b = static_cast<unsigned char>(s[i]);
      out += "\\x";
      out += hex[b >> 4];
      out += hex[b & 0xF];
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
      out += escape_single_quote ? "\\'" : "'";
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
        out.append(s.substr(i, len));
      }
    }
    i += len;
  }
  out += '"';
  return out;
}

} // namespace

bool starts_with_drive(std::string_view t) {
  return t.size() >= 2 && t[1] == ':' && ((t[0] >= 'a' && t[0] <= 'z') || (t[0] >= 'A' && t[0] <= 'Z'));
}

std::optional<std::string> last_component(std::string_view text) {
  const auto parts = components(text);
  if (parts.empty() || parts.back() == "..") return std::nullopt;
  return std::string(parts.back());
}

std::string join_path(std::string_view folder, std::string_view part) {
  std::string out(folder);
  const bool bare_drive = folder.size() == 2 && starts_with_drive(folder);
  if (!folder.empty() && !is_separator(folder.back()) && !bare_drive) out += '/';
  out.append(part);
  return out;
}

std::string parent_text(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0 && is_separator(text[end - 1]))
    --end;
  while (end > 0 && !is_separator(text[end - 1]))
    --end;
  while (end > 1 && is_separator(text[end - 1]))
    --end;
  return std::string(text.substr(0, end));
}

bool is_safe_relative(std::string_view text) {
  if (text.empty() || is_separator(text[0]) || starts_with_drive(text)) return false;
  if (text.find('\0') != std::string_view::npos) return false;
  bool named = false;
  std::size_t i = 0;
  while (i <= text.size()) {
    std::size_t j = i;
    while (j < text.size() && !is_separator(text[j]))
      ++j;
    const auto c = text.substr(i, j - i);
    if (c == "..") return false;
    if (!c.empty() && c != ".") named = true;
    i = j + 1;
  }
  return named;
}

std::string quoted_path(std::string_view text) {
  return quoted(text, true);
}
std::string quoted_name(std::string_view text) {
  return quoted(text, false);
}

bool is_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    std::uint32_t cp = 0;
    const std::size_t len = decode_utf8(bytes, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

} // namespace kv::archive
