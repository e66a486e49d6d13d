#include "base/trees.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/files.h"

namespace kv {

namespace {

// The names in the open folder `folder`, listed whole before any is removed.
Result<std::vector<std::string>> names_in(int folder) {
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return Failure{os_error_text(errno)};
  DIR* dir = ::fdopendir(listing);
  if (!dir) {
    const int error = errno;
    ::close(listing);
    return Failure{os_error_text(error)};
  }
  std::vector<std::string> names;
  errno = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
    errno = 0;
  }
  const int error = errno;
  ::closedir(dir);
  if (error != 0) return Failure{os_error_text(error)};
  return names;
}

// Removes `name` in the open folder `folder`; `shown` is its path for messages. A folder is
// opened with O_NOFOLLOW, so that one swapped for a link after it was looked at is refused
// by the open and then removed as the link it has become.
Result<> remove_at(int folder, const std::string& name, const std::string& shown, bool recursive) {
  const auto failed = [&](int error) {
    return Failure{"cannot remove " + shown + ": " + os_error_text(error)};
  };
  struct stat st {};
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return failed(errno);
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(folder, name.c_str(), 0) != 0) return failed(errno);
    return Done{};
  }
  if (recursive) {
    UniqueFd inner(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (inner.get() < 0) {
      if (errno != ELOOP && errno != ENOTDIR) return failed(errno);
      if (::unlinkat(folder, name.c_str(), 0) != 0) return failed(errno);
      return Done{};
    }
    auto names = names_in(inner.get());
    if (!names.ok()) return Failure{"cannot remove " + shown + ": " + names.error()};
    for (const auto& child : names.value())
      if (auto removed = remove_at(inner.get(), child, shown + "/" + child, true); !removed.ok())
        return removed;
  }
  if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0) return Done{};
  // Swapped for a link or a file after it was emptied: that is removed as what it is now.
  if (errno == ENOTDIR && ::unlinkat(folder, name.c_str(), 0) == 0) return Done{};
  return failed(errno);
}

std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  return path;
}

// The names of `path` below `root`, or the refusal of a path that is not below it.
Result<std::vector<std::string>> names_below(const std::string& root_text, const std::string& path_text) {
  const std::string root = without_trailing_slashes(root_text);
  const std::string path = without_trailing_slashes(path_text);
  const std::string prefix = root == "/" ? root : root + "/";
  const auto outside = Failure{path_text + " is not inside " + root_text};
  if (root.empty() || path.size() <= prefix.size() || path.compare(0, prefix.size(), prefix) != 0)
    return outside;
  std::vector<std::string> names;
  std::size_t at = prefix.size();
  while (at <= path.size()) {
    auto end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    std::string name = path.substr(at, end - at);
    if (name == "." || name == "..") return outside;
    if (!name.empty()) names.push_back(std::move(name));
    at = end + 1;
  }
  if (names.empty()) return outside;
  return names;
}

std::string joined(const std::string& root, const std::vector<std::string>& names, std::size_t count) {
  std::string path = without_trailing_slashes(root);
  for (std::size_t k = 0; k < count; ++k)
    path += (path == "/" ? "" : "/") + names[k];
  return path;
}

// Opens the folder of the last of `names` below `root`, every folder on the way a real one;
// with `make`, missing ones are made. `verb` and `shown` are for the refusal.
Result<UniqueFd> open_way(const std::string& root, const std::vector<std::string>& names, bool make,
                          const std::string& verb, const std::string& shown) {
  UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0)
    return Failure{"cannot " + verb + " " + shown + ": " + root + ": " + os_error_text(errno)};
  for (std::size_t k = 0; k + 1 < names.size(); ++k) {
    const char* name = names[k].c_str();
    if (make && ::mkdirat(folder.get(), name, 0777) != 0 && errno != EEXIST)
      return Failure{"cannot " + verb + " " + shown + ": " + os_error_text(errno)};
    UniqueFd next(::openat(folder.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) {
      const int error = errno;
      const std::string way = joined(root, names, k + 1);
      // O_NOFOLLOW with O_DIRECTORY refuses a link with ELOOP or ENOTDIR.
      struct stat st {};
      if (error == ELOOP ||
          (::fstatat(folder.get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)))
        return Failure{"cannot " + verb + " " + shown + ": " + way + " is a symbolic link, not a folder"};
      return Failure{"cannot " + verb + " " + shown + ": " + way + ": " + os_error_text(error)};
    }
    folder = std::move(next);
  }
  return folder;
}

} // namespace

Result<> remove_tree(const std::string& path_text) {
  const std::string path = without_trailing_slashes(path_text);
  const auto slash = path.find_last_of('/');
  const std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..")
    return Failure{"cannot remove " + path_text + ": " + os_error_text(EINVAL)};
  UniqueFd folder(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return Failure{"cannot remove " + path_text + ": " + os_error_text(errno)};
  return remove_at(folder.get(), name, path_text, true);
}

Result<> remove_within(const std::string& root, const std::string& path, bool recursive) {
  auto names = names_below(root, path);
  if (!names.ok()) return Failure{"cannot remove " + names.error()};
  auto folder = open_way(root, names.value(), false, "remove", path);
  if (!folder.ok()) return Failure{folder.error()};
  const std::string& last = names.value().back();
  struct stat st {};
  if (::fstatat(folder.value().get(), last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    return Failure{"cannot remove " + path + ": it is a symbolic link, not a folder of its own"};
  return remove_at(folder.value().get(), last, path, recursive);
}

Result<> make_folder_within(const std::string& root, const std::string& path, bool parents) {
  auto names = names_below(root, path);
  if (!names.ok()) return Failure{"cannot make " + names.error()};
  auto folder = open_way(root, names.value(), parents, "make", path);
  if (!folder.ok()) return Failure{folder.error()};
  const std::string& last = names.value().back();
  if (::mkdirat(folder.value().get(), last.c_str(), 0777) == 0) return Done{};
  const int error = errno;
  struct stat st {};
  if (error == EEXIST && ::fstatat(folder.value().get(), last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) return Failure{"cannot make " + path + ": it is a symbolic link, not a folder"};
    if (parents && S_ISDIR(st.st_mode)) return Done{};
  }
  return Failure{"cannot make " + path + ": " + os_error_text(error)};
}

} // namespace kv
