/*
 * Reads Windows-style path texts, where "/" and "\" both separate. prefix_length measures a
 * leading drive, root or share prefix. is_rooted and path_names build on that prefix length, and
 * last_component and is_safe_relative build on path_names. join_path and parent_text work on the
 * raw text instead.
 */
#include "archive/paths.h"

#include <algorithm>
#include <cstdint>

#include "base/text.h"

namespace kv::archive {

namespace {

// Length of the drive, root or share prefix at the start of the text.
std::size_t prefix_length(std::string_view t) {
  // A drive takes its separator along when it has one: "C:\a" gives 3, while "C:a" and "C:" give
  // 2.
  if (starts_with_drive(t)) return is_separator(t.size() > 2 ? t[2] : 'x') ? 3 : 2;
  if (t.size() >= 2 && is_separator(t[0]) && is_separator(t[1])) {
    // \\server\share: both names belong to the prefix.
    std::size_t i = 2;
    // Takes the server name and the separator after it, then the share name up to the next
    // separator: "\\srv\sh\a" gives 8, so the prefix is "\\srv\sh".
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

} // namespace

bool starts_with_drive(std::string_view t) {
  return t.size() >= 2 && t[1] == ':' && ((t[0] >= 'a' && t[0] <= 'z') || (t[0] >= 'A' && t[0] <= 'Z'));
}

bool is_rooted(std::string_view text) {
  return prefix_length(text) > 0;
}

std::vector<std::string> path_names(std::string_view t) {
  std::vector<std::string> out;
  std::size_t i = prefix_length(t);
  while (i < t.size()) {
    std::size_t j = i;
    while (j < t.size() && !is_separator(t[j]))
      ++j;
    const auto name = t.substr(i, j - i);
    // Doubled separators and "." give empty or dot names, which are dropped: "a//./b/.." yields a,
    // b and "..".
    if (!name.empty() && name != ".") out.emplace_back(name);
    i = j + 1;
  }
  return out;
}

std::optional<std::string> last_component(std::string_view text) {
  auto names = path_names(text);
  if (names.empty() || names.back() == "..") return std::nullopt;
  return std::move(names.back());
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
  // Separators before the removed name go too, but a lone leading one stays: "a/b/" gives "a", and
  // "/a" gives "/".
  while (end > 1 && is_separator(text[end - 1]))
    --end;
  return std::string(text.substr(0, end));
}

bool is_safe_relative(std::string_view text) {
  if (is_rooted(text) || holds_nul(text)) return false;
  const auto names = path_names(text);
  return !names.empty() && std::find(names.begin(), names.end(), "..") == names.end();
}

std::string quoted_path(std::string_view text) {
  return quoted_text(text, true);
}
std::string quoted_name(std::string_view text) {
  return quoted_text(text, false);
}

} // namespace kv::archive
