#pragma once

#include <cstdint>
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

// Writes every byte, repeating short and interrupted writes; a write that fails or takes
// nothing fails with the operating system's words.
Result<> write_all(int fd, std::string_view bytes);
// The same at `offset` in the file, leaving the file position as it is.
Result<> write_all_at(int fd, std::string_view bytes, std::uint64_t offset);

// Makes the renames and new names in the open folder `folder` last. A file system that cannot
// sync a folder (EINVAL, EROFS) counts as synced: the names are in place regardless.
Result<> sync_folder(int folder);

// The operating system's words for an errno value.
std::string os_error_text(int error);

// Replaces the file at the native path `target` with `bytes`, or leaves it as it was: the bytes
// go to a new file beside it (same folder, a name of its own), which is written whole, synced
// and renamed over the target, and the folder is synced after. On any failure the new file is
// removed and the target is untouched. An existing target keeps its permission bits; a link
// is followed, so that the file it names is replaced and the link stays.
Result<> write_file_atomically(const std::string& target, std::string_view bytes);

// Whether a commit syncs the folder itself, or leaves that to a caller that puts many files in
// one folder and syncs it once after the last.
enum class FolderSync { now, by_caller };

// A file written through a descriptor that takes the place of its target only when it is
// complete: it is made beside the target under a name of its own, and commit() syncs it,
// renames it over the target and syncs the folder. Dropped without a successful commit, it is
// removed, and whatever was at the target stays as it was. Errors are the operating system's
// words.
class ReplacingFile {
public:
  // For the native path `target`; a link there is followed, so that the file it names is
  // replaced and the link stays. The new file is made with `mode` less the umask.
  static Result<ReplacingFile> create(const std::string& target, unsigned mode = 0666);
  // For the name `name` in the open folder `folder`, which must stay open while this lives; a
  // link of that name is replaced, never followed.
  static Result<ReplacingFile> create_in(int folder, std::string name);

  ReplacingFile(ReplacingFile&& other) noexcept
      : own_folder_(std::move(other.own_folder_)), folder_(other.folder_), fd_(std::move(other.fd_)),
        name_(std::exchange(other.name_, {})), target_(std::move(other.target_)),
        finish_error_(std::move(other.finish_error_)) {}
  ReplacingFile& operator=(ReplacingFile&&) = delete;
  ~ReplacingFile();

  int fd() const { return fd_.get(); }
  Result<> write(std::string_view bytes) { return write_all(fd_.get(), bytes); }
  // Syncs and closes the new file (space that the file system allots only when the data is
  // written out fails here); commit() does it when it has not been done.
  Result<> finish();
  // Gives the new file the target's name; with FolderSync::now the folder is synced after.
  Result<> commit(FolderSync sync = FolderSync::now);
  // Makes the rename of a commit last.
  Result<> sync_folder();
  // Syncs and closes the new file and hands its name (in the folder) over to the caller, who
  // then gives it the target's name or removes it: a file put in place only once many are
  // complete. It is no longer removed when this is dropped.
  Result<std::string> keep_aside();
  // Gives the new file the target's name only where nothing has that name, else removes it:
  // for a file that is kept as far as it got, but never in the place of one that is there.
  void keep_unless_present();

private:
  ReplacingFile(UniqueFd own_folder, int folder, UniqueFd fd, std::string name, std::string target)
      : own_folder_(std::move(own_folder)), folder_(folder), fd_(std::move(fd)), name_(std::move(name)),
        target_(std::move(target)) {}

  UniqueFd own_folder_;      // the folder, when this opened it
  int folder_ = -1;          // the folder both names are in
  UniqueFd fd_;              // the new file, until it is finished
  std::string name_;         // the new file's name, empty once it is gone or committed
  std::string target_;       // the name it takes (a link's file, not the link)
  std::string finish_error_; // why finish() failed, kept for a commit after it
};

} // namespace kv
