/*
 * Adds the single extension of a save filter to the last component of a typed path, keeping the
 * folder part as given.
 */
#include "shell/core/save_name.h"

namespace kv::shell {

std::string with_filter_extension(std::string_view path, const std::vector<std::string>& extensions) {
  if (extensions.size() != 1 || extensions.front().empty() || extensions.front() == "*")
    return std::string(path);
  const std::string suffix = "." + extensions.front();
  const auto slash = path.find_last_of('/');
  const std::string_view folder =
      slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
  std::string_view name = path.substr(folder.size());
  while (!name.empty() && name.back() == '.')
    name.remove_suffix(1);
  // Nothing but dots: a folder, or no name at all.
  if (name.empty()) return std::string(path);
  std::string out = std::string(folder) + std::string(name);
  // The name must be longer than the suffix: a name of just ".kvproj" is hidden, so it becomes
  // ".kvproj.kvproj".
  if (name.size() > suffix.size() && name.ends_with(suffix)) return out;
  return out + suffix;
}

} // namespace kv::shell
