/*
 * Makes and checks the memory files that carry replies between processes. make_sealed_file sizes a
 * memfd, lets the caller fill it through a short-lived shared mapping, then seals it against
 * writing, shrinking and growing. On the receiving side, check_sealed_file and check_reply_form
 * verify such a file and its declared row shape. SharedBytes maps the file read-only and owns that
 * mapping, unmapping it on reset, destruction or move-assignment.
 */
#include "shell/core/reply/sealed_file.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::shell {

namespace {
// These three seals must be present on a received file: once they are, its size and contents can
// no longer change under the reader.
constexpr int required_seals = F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW;

Failure system_failure(const char* what) {
  return Failure{std::string(what) + ": " + os_error_text(errno)};
}
} // namespace

Result<UniqueFd> make_sealed_file(std::size_t size, const std::function<void(char*)>& fill) {
  if (size == 0) return Failure{"an empty reply is not sent as a file"};
  // MFD_ALLOW_SEALING is needed for the later F_ADD_SEALS to succeed, and CLOEXEC keeps the
  // descriptor out of programs started from here.
  UniqueFd fd(::memfd_create("kelvara-reply", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (fd.get() < 0) return system_failure("memfd_create");
  if (::ftruncate(fd.get(), off_t(size)) != 0) return system_failure("ftruncate");
  void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd.get(), 0);
  if (data == MAP_FAILED) return system_failure("mmap");
  // A writable mapping would refuse the write seal: it goes before the file is sealed, also
  // when `fill` throws.
  struct Unmap {
    void* data;
    std::size_t size;
    ~Unmap() { ::munmap(data, size); }
  };
  {
    const Unmap mapping{data, size};
    fill(static_cast<char*>(data));
  }
  // F_SEAL_SEAL is added as well, so that no seal can be changed after this point.
  if (::fcntl(fd.get(), F_ADD_SEALS, required_seals | F_SEAL_SEAL) != 0) return system_failure("seal");
  return fd;
}

Result<> check_reply_form(std::uint64_t size, std::uint64_t width) {
  if (width == 0) return Done{};
  if (width > 64) return Failure{"rows of " + std::to_string(width) + " numbers"};
  // Width 3 means rows of 24 bytes, so 48 bytes pass this check and 50 bytes fail it.
  if (size % (width * sizeof(double)) != 0)
    return Failure{std::to_string(size) + " bytes are no whole rows of " + std::to_string(width) +
                   " numbers"};
  return Done{};
}

Result<> check_sealed_file(int fd, std::uint64_t declared) {
  if (declared == 0) return Failure{"an empty reply is not sent as a file"};
  const int seals = ::fcntl(fd, F_GET_SEALS);
  if (seals < 0) return Failure{"not a memory file"};
  if ((seals & required_seals) != required_seals) return Failure{"the file is not sealed"};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return system_failure("fstat");
  if (!S_ISREG(info.st_mode)) return Failure{"not a regular file"};
  // The size named by the message must equal the file's own size exactly.
  if (std::uint64_t(info.st_size) != declared)
    return Failure{"the file holds " + std::to_string(info.st_size) + " bytes, the message names " +
                   std::to_string(declared)};
  return Done{};
}

Result<SharedBytes> SharedBytes::map(int fd, std::size_t size) {
  if (size == 0) return Failure{"nothing to map"};
  // Its pages are mapped in one go: the reply is read whole, straight away.
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
  if (data == MAP_FAILED) return system_failure("mmap");
  SharedBytes bytes;
  bytes.data_ = data;
  bytes.size_ = size;
  return bytes;
}

SharedBytes::SharedBytes(SharedBytes&& other) noexcept : data_(other.data_), size_(other.size_) {
  other.data_ = nullptr;
  other.size_ = 0;
}

SharedBytes& SharedBytes::operator=(SharedBytes&& other) noexcept {
  if (this != &other) {
    reset();
    data_ = other.data_;
    size_ = other.size_;
    other.data_ = nullptr;
    other.size_ = 0;
  }
  return *this;
}

SharedBytes::~SharedBytes() {
  reset();
}

// Nulling both members lets a destroyed or reassigned object that was emptied by a move skip
// munmap.
void SharedBytes::reset() {
  if (data_) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

} // namespace kv::shell
