#include "base/files.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool write_all(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t size = bytes.size();
  while (size > 0) {
    const auto n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool sync_folder(int folder) {
  return ::fsync(folder) == 0 || errno == EINVAL || errno == EROFS;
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

std::string folder_of(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// A new file in `folder`, made with O_EXCL so that it is ours alone.
struct NewFile {
  UniqueFd fd;
  std::string path;
};
Result<NewFile> create_beside(const std::string& folder, mode_t mode) {
  static std::atomic<unsigned> counter = 0;
  const std::string prefix = (folder == "/" ? "" : folder) + "/.kelvara-" + std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = prefix + std::to_string(counter++) + ".new";
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd.get() >= 0) return NewFile{std::move(fd), std::move(path)};
    if (errno != EEXIST) return Failure{os_error_text(errno)};
  }
  return Failure{os_error_text(EEXIST)};
}

} // namespace

Result<> write_file_atomically(const std::string& target_text, std::string_view bytes) {
  const std::string target = file_behind(target_text);
  const std::string folder = folder_of(target);
  const auto failed = [&](int error) {
    return Failure{"cannot write " + target_text + ": " + os_error_text(error)};
  };

  struct stat old {};
  const bool replaces = ::stat(target.c_str(), &old) == 0;
  if (replaces && S_ISDIR(old.st_mode)) return failed(EISDIR);
  // A new file gets the usual permissions less the umask; a replaced one keeps its own.
  auto made = create_beside(folder, replaces ? (old.st_mode & 07777) : 0666);
  if (!made.ok()) return Failure{"cannot write " + target_text + ": " + made.error()};
  NewFile file = std::move(made.value());
  struct Remover {
    const std::string* path;
    ~Remover() {
      if (path) ::unlink(path->c_str());
    }
  } remover{&file.path};

  if (!write_all(file.fd.get(), bytes)) return failed(errno);
  // The mode given to open() went through the umask; an existing file's bits are put back whole.
  if (replaces && ::fchmod(file.fd.get(), old.st_mode & 07777) != 0) return failed(errno);
  // Space that the file system only allots when the data is written out fails here.
  if (::fsync(file.fd.get()) != 0) return failed(errno);
  if (::close(file.fd.release()) != 0) return failed(errno);
  if (::rename(file.path.c_str(), target.c_str()) != 0) return failed(errno);
  remover.path = nullptr;

  // The rename itself lasts only once the folder is synced.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0 && !sync_folder(dir.get()))
    return Failure{"wrote " + target_text + " but could not sync its folder: " + os_error_text(errno)};
  return Done{};
}

Result<ReplacingFile> ReplacingFile::create(const std::string& target_path) {
  const std::string target = file_behind(target_path);
  struct stat old {};
  if (::stat(target.c_str(), &old) == 0 && !S_ISREG(old.st_mode)) return Failure{os_error_text(EISDIR)};
  auto made = create_beside(folder_of(target), 0666);
  if (!made.ok()) return Failure{made.error()};
  return ReplacingFile(std::move(made.value().fd), std::move(made.value().path), target);
}

ReplacingFile::~ReplacingFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

Result<> ReplacingFile::commit() {
  // Space that the file system only allots when the data is written out fails here.
  if (::fsync(fd_.get()) != 0 || ::close(fd_.release()) != 0) return Failure{os_error_text(errno)};
  if (::rename(path_.c_str(), target_.c_str()) != 0) return Failure{os_error_text(errno)};
  path_.clear();
  UniqueFd dir(::open(folder_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0 && !sync_folder(dir.get())) return Failure{os_error_text(errno)};
  return Done{};
}

} // namespace kv
