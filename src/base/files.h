#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

// Files written whole or not at all, and the owned descriptor they are written through.

namespace kv {

// Owns a file descriptor; closes it when dropped.
class UniqueFd {
public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

private:
  int fd_ = -1;
};

// Writes every byte, repeating short and interrupted writes; false with errno set when a write
// fails or takes nothing.
bool write_all(int fd, std::string_view bytes);

// Makes the renames and new names in the open folder `folder` last; false with errno set when
// the sync fails. A file system that cannot sync a folder (EINVAL, EROFS) counts as synced:
// the names are in place regardless.
bool sync_folder(int folder);

// The operating system's words for an errno value.
std::string os_error_text(int error);

// Replaces the file at the native path `target` with `bytes`, or leaves it as it was: the bytes
// go to a new file beside it (same folder, a name of its own), which is written whole, synced
// and renamed over the target, and the folder is synced after. On any failure the new file is
// removed and the target is untouched. An existing target keeps its permission bits; a link
// is followed, so that the file it names is replaced and the link stays.
Result<> write_file_atomically(const std::string& target, std::string_view bytes);

// A file written through a descriptor that takes the place of `target` (a native path) only
// when it is complete: it is made beside the target, and commit() syncs it, renames it over the
// target and syncs the folder. Dropped without a successful commit, it is removed, and whatever
// was at the target stays as it was. Errors are the operating system's words.
class ReplacingFile {
public:
  static Result<ReplacingFile> create(const std::string& target);
  ReplacingFile(ReplacingFile&& other) noexcept
      : fd_(std::move(other.fd_)), path_(std::exchange(other.path_, {})), target_(std::move(other.target_)) {}
  ReplacingFile& operator=(ReplacingFile&&) = delete;
  ~ReplacingFile();

  int fd() const { return fd_.get(); }
  Result<> commit();

private:
  ReplacingFile(UniqueFd fd, std::string path, std::string target)
      : fd_(std::move(fd)), path_(std::move(path)), target_(std::move(target)) {}
  UniqueFd fd_;
  std::string path_;   // the new file, empty once it is gone or committed
  std::string target_; // the file it replaces (a link's file, not the link)
};

} // namespace kv
