#pragma once

#include <string>

#include "base/result.h"

// Folders made and removed without ever following a symbolic link: what the program removes
// is its own, and a link planted in its place leads nowhere.

namespace kv {

// Removes what is at the native path `path`: a file, a link (as a link), or a folder with
// everything in it. A link is never followed, and a folder that is replaced by a link during
// the walk is not entered. Errors name the path that failed and the operating system's words.
Result<> remove_tree(const std::string& path);

// Removes what is at `path` as remove_tree does (a folder only when `recursive` is set, else
// only an empty one), where `path` lies below the folder `root` and every name from `root`
// down to it is a real folder, not a link: a link on the way, or at `path` itself, is
// refused and nothing is removed.
Result<> remove_within(const std::string& root, const std::string& path, bool recursive);

// Makes the folder `path` below the existing folder `root`, and with `parents` the missing
// folders on the way; every name from `root` down to `path` must be a real folder or missing,
// and a link on the way is refused. Without `parents` the folder itself must be new.
Result<> make_folder_within(const std::string& root, const std::string& path, bool parents);

} // namespace kv
