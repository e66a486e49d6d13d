#include "base/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "base/native_path.h"

namespace kv {

Result<UniqueFd> open_regular(std::string_view path_text) {
  const auto fail = [](std::string why) { return Failure{std::move(why)}; };
  const std::string path = native_path(path_text);
  // A look first, so that a device is not even opened; the check on the open descriptor
  // below is the one that counts, since the name may be pointed elsewhere in between.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(info.st_mode)) return fail("not a regular file");
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return fail(std::strerror(errno));
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
    return fail(S_ISREG(info.st_mode) ? std::strerror(errno) : "not a regular file");
  // Reads of a regular file wait for the disk as usual.
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

} // namespace kv
