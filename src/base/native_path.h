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

} // namespace kv
