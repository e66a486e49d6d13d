#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kv::test {

// A fresh folder under the system's temporary folder, removed with everything in it when the
// object goes, even what a test left without permissions.
class TempFolder {
public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string text() const { return path_.string(); }
  // The text of `sub` within the folder, or of the folder itself.
  std::string str(const std::string& sub = "") const { return sub.empty() ? text() : (path_ / sub).string(); }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // The names of what the folder holds, sorted.
  std::vector<std::string> names() const;

private:
  std::filesystem::path path_;
};

} // namespace kv::test
