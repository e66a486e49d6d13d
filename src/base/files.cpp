#include "base/files.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace kv {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

Result<> write_all(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t size = bytes.size();
  while (size > 0) {
    const auto n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failure{os_error_text(errno)};
    if (n == 0) return Failure{os_error_text(EIO)};
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return Done{};
}

Result<> write_all_at(int fd, std::string_view bytes, std::uint64_t offset) {
  const char* data = bytes.data();
  std::size_t size = bytes.size();
  while (size > 0) {
    const auto n = ::pwrite(fd, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failure{os_error_text(errno)};
    if (n == 0) return Failure{os_error_text(EIO)};
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return Done{};
}

Result<> sync_folder(int folder) {
  if (::fsync(folder) == 0 || errno == EINVAL || errno == EROFS) return Done{};
  return Failure{os_error_text(errno)};
}

std::string os_error_text(int error) {
  return std::strerror(error);
}

namespace {

// The file a link at `path` leads to, so that it is replaced and not the link; the path itself
// for anything else.
std::string file_behind(const std::string& path) {
  struct stat own {};
  if (::lstat(path.c_str(), &own) != 0 || !S_ISLNK(own.st_mode)) return path;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return path; // a dangling link: the rename puts the file in its place
  std::string out = resolved;
  std::free(resolved);
  return out;
}

// The folder and the name of a path, as the *at calls take them.
std::pair<std::string, std::string> split_folder(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// A new file in `folder`, made with O_EXCL so that it is ours alone.
struct NewFile {
  UniqueFd fd;
  std::string name;
};
Result<NewFile> create_beside(int folder, unsigned mode) {
  static std::atomic<unsigned> counter = 0;
  const std::string prefix = ".kelvara-" + std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix + std::to_string(counter++) + ".new";
    UniqueFd fd(::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         static_cast<mode_t>(mode)));
    if (fd.get() >= 0) return NewFile{std::move(fd), std::move(name)};
    if (errno != EEXIST) return Failure{os_error_text(errno)};
  }
  return Failure{os_error_text(EEXIST)};
}

// Gives `from` the name `to` in `folder` unless something has that name already.
bool rename_unless_present(int folder, const std::string& from, const std::string& to) {
  if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: a hard link fails as well on a name that is taken.
  if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) return false;
  ::unlinkat(folder, from.c_str(), 0);
  return true;
}

} // namespace

Result<> write_file_atomically(const std::string& target_text, std::string_view bytes) {
  const auto failed = [&](const std::string& cause) {
    return Failure{"cannot write " + target_text + ": " + cause};
  };
  struct stat old {};
  const bool replaces = ::stat(file_behind(target_text).c_str(), &old) == 0;
  if (replaces && S_ISDIR(old.st_mode)) return failed(os_error_text(EISDIR));
  // A new file gets the usual permissions less the umask; a replaced one keeps its own.
  auto made = ReplacingFile::create(target_text, replaces ? (old.st_mode & 07777) : 0666);
  if (!made.ok()) return failed(made.error());
  ReplacingFile& file = made.value();
  if (auto written = file.write(bytes); !written.ok()) return failed(written.error());
  // The mode given to open() went through the umask; an existing file's bits are put back whole.
  if (replaces && ::fchmod(file.fd(), old.st_mode & 07777) != 0) return failed(os_error_text(errno));
  if (auto committed = file.commit(FolderSync::by_caller); !committed.ok()) return failed(committed.error());
  if (auto synced = file.sync_folder(); !synced.ok())
    return Failure{"wrote " + target_text + " but could not sync its folder: " + synced.error()};
  return Done{};
}

Result<ReplacingFile> ReplacingFile::create(const std::string& target_path, unsigned mode) {
  const std::string target = file_behind(target_path);
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0 && !S_ISREG(old.st_mode)) return Failure{os_error_text(EISDIR)};
  auto [folder, name] = split_folder(target);
  // Opened only as a place for names: a folder that may be written but not listed still takes
  // the new file.
  UniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return Failure{os_error_text(errno)};
  auto made = create_beside(dir.get(), mode);
  if (!made.ok()) return Failure{made.error()};
  const int at = dir.get();
  return ReplacingFile(std::move(dir), at, std::move(made.value().fd), std::move(made.value().name),
                       std::move(name));
}

Result<ReplacingFile> ReplacingFile::create_in(int folder, std::string name) {
  auto made = create_beside(folder, 0666);
  if (!made.ok()) return Failure{made.error()};
  return ReplacingFile(UniqueFd(), folder, std::move(made.value().fd), std::move(made.value().name),
                       std::move(name));
}

ReplacingFile::~ReplacingFile() {
  if (!name_.empty()) ::unlinkat(folder_, name_.c_str(), 0);
}

Result<> ReplacingFile::finish() {
  if (fd_.get() >= 0) {
    int error = ::fsync(fd_.get()) != 0 ? errno : 0;
    if (::close(fd_.release()) != 0 && error == 0) error = errno;
    if (error != 0) finish_error_ = os_error_text(error);
  }
  if (!finish_error_.empty()) return Failure{finish_error_};
  return Done{};
}

Result<> ReplacingFile::commit(FolderSync sync) {
  if (auto finished = finish(); !finished.ok()) return finished;
  if (::renameat(folder_, name_.c_str(), folder_, target_.c_str()) != 0) return Failure{os_error_text(errno)};
  name_.clear();
  if (sync == FolderSync::now) return sync_folder();
  return Done{};
}

Result<> ReplacingFile::sync_folder() {
  // The rename itself lasts only once the folder is synced; a folder that cannot be opened
  // for reading cannot be synced either, and is left as it is.
  UniqueFd dir(::openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return Done{};
  return kv::sync_folder(dir.get());
}

Result<std::string> ReplacingFile::keep_aside() {
  if (auto finished = finish(); !finished.ok()) return Failure{finished.error()};
  return std::exchange(name_, {});
}

void ReplacingFile::keep_unless_present() {
  (void)finish();
  if (!name_.empty() && rename_unless_present(folder_, name_, target_)) name_.clear();
}

} // namespace kv
