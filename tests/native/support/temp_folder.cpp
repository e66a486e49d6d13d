/*
 * Creates a uniquely named folder under the system temporary folder with mkdtemp and removes it,
 * with everything below, when destroyed. names lists its top-level entries, sorted.
 */
#include "support/temp_folder.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace kv::test {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  std::string pattern = (fs::temp_directory_path() / "kelvara-test-XXXXXX").string();
  // mkdtemp replaces the X's in `pattern` itself, so `pattern` then holds the created path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot create a temporary folder");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // Errors go into `ec` rather than being thrown, because an exception leaving a destructor would
  // terminate the program.
  std::error_code ec;
  // Tests may leave folders without permissions behind; give them back before removing.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  ec.clear();
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

std::vector<std::string> TempFolder::names() const {
  std::vector<std::string> out;
  for (const auto& entry : fs::directory_iterator(path_))
    out.push_back(entry.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

} // namespace kv::test
