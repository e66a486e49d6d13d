#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace kv {

// The one place where a path text, as a page or a project file gives it, becomes a path for
// this machine's file-system calls: "\" separates components just as "/" does. Messages and
// replies keep the text as it was given.
inline std::string native_path(std::string_view text) {
  std::string path(text);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

// A path text with a NUL in it would reach the file system cut short at the NUL, naming
// another file: every command and plugin refuses such a text with its error for that path.
inline bool holds_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

// Whether a path text from a page names one place whatever the program's working folder is: it
// starts at the root ("/", or "\" which reads as "/").
inline bool is_absolute_path_text(std::string_view text) {
  return !text.empty() && (text.front() == '/' || text.front() == '\\');
}

// A path of this machine that cannot become a path text: one of its names holds a "\", which
// every reader of the text takes as a separator, so the text would name other folders (and a
// project saved there would be written elsewhere). Gives the refusal that says so, naming the
// first such name, or nothing when the path can travel as a text.
inline std::string backslash_name_refusal(std::string_view path) {
  const auto at = path.find('\\');
  if (at == std::string_view::npos) return {};
  const auto slash = path.rfind('/', at);
  const std::size_t first = slash == std::string_view::npos ? 0 : slash + 1;
  const auto end = path.find('/', at);
  const auto name = path.substr(first, end == std::string_view::npos ? end : end - first);
  return "The path " + std::string(path) + " cannot be used: the name " + std::string(name) +
         " holds a \"\\\", which this program reads as a folder separator. Rename it, or choose another "
         "place.";
}

} // namespace kv
