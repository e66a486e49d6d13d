/*
 * Builds and checks sealed in-memory files that carry replies, maps them read-only, makes 64-bit
 * hex tickets, and keeps answers in order. A sender fills a memfd by copying bytes or through a
 * fill callback, then seals it against writing, shrinking and growing. A receiver checks the
 * descriptor with check_sealed_file and check_reply_form before SharedBytes::map. AnswerOrder
 * holds back answers that finish early until each answer begun before them has been delivered.
 */
#include "shell/core/shared_reply.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kv::shell {

namespace {
// Together these seals stop any change to the content or size; check_sealed_file demands all
// three.
constexpr int required_seals = F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW;

// Reads errno when it is called, so it must come straight after the failing system call.
std::string system_error(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}
} // namespace

bool within_origin(std::string_view address, std::string_view origin) {
  return !origin.empty() && address.starts_with(origin) &&
         (address.size() == origin.size() || address[origin.size()] == '/');
}

// The lowest four bits are written last, giving 16 lowercase hex digits with leading zeros, so 255
// becomes "00000000000000ff".
std::string format_ticket(std::uint64_t ticket) {
  std::string text(16, '0');
  for (int i = 15; i >= 0; --i, ticket >>= 4)
    text[i] = "0123456789abcdef"[ticket & 0xf];
  return text;
}

// The inverse of format_ticket: only exactly 16 lowercase hex digits parse, so uppercase or
// shorter text gives nothing.
std::optional<std::uint64_t> parse_ticket(std::string_view text) {
  if (text.size() != 16) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else
      return std::nullopt;
    value = value << 4 | std::uint64_t(digit);
  }
  return value;
}

std::uint64_t new_ticket() {
  static std::mutex lock;
  // The generator is seeded once from two random_device draws joined into 64 bits; the mutex
  // serialises calls from different threads.
  static std::mt19937_64 generator{[] {
    std::random_device device;
    return std::uint64_t(device()) << 32 | device();
  }()};
  const std::lock_guard guard(lock);
  return generator();
}

Result<UniqueFd> make_sealed_file(std::string_view bytes) {
  UniqueFd fd(::memfd_create("kelvara-reply", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (fd.get() < 0) return Failure{system_error("memfd_create")};
  if (::ftruncate(fd.get(), off_t(bytes.size())) != 0) return Failure{system_error("ftruncate")};
  // The file was sized first, so its pages are taken in one go; a short write goes on where it
  // stopped.
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::pwrite(fd.get(), bytes.data() + written, bytes.size() - written, off_t(written));
    // An interrupted write is retried; a write of zero bytes counts as a failure, so the loop
    // cannot spin.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Failure{system_error("write")};
    written += std::size_t(n);
  }
  // Adding F_SEAL_SEAL as well stops any further seals from being added.
  if (::fcntl(fd.get(), F_ADD_SEALS, required_seals | F_SEAL_SEAL) != 0) return Failure{system_error("seal")};
  return fd;
}

Result<UniqueFd> make_sealed_file(std::size_t size, const std::function<void(char*)>& fill) {
  if (size == 0) return Failure{"an empty reply is not sent as a file"};
  UniqueFd fd(::memfd_create("kelvara-reply", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (fd.get() < 0) return Failure{system_error("memfd_create")};
  if (::ftruncate(fd.get(), off_t(size)) != 0) return Failure{system_error("ftruncate")};
  // fill gets a pointer to size bytes, which start as zeros after ftruncate.
  void* data = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, fd.get(), 0);
  if (data == MAP_FAILED) return Failure{system_error("mmap")};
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
  if (::fcntl(fd.get(), F_ADD_SEALS, required_seals | F_SEAL_SEAL) != 0) return Failure{system_error("seal")};
  return fd;
}

// Width 0 skips the check. Otherwise the size must be whole rows of doubles: with width 3, 48
// bytes pass and 40 fail. An empty string means the form is fine.
std::string check_reply_form(std::uint64_t size, std::uint64_t width) {
  if (width == 0) return {};
  if (width > 64) return "rows of " + std::to_string(width) + " numbers";
  if (size % (width * sizeof(double)) != 0)
    return std::to_string(size) + " bytes are no whole rows of " + std::to_string(width) + " numbers";
  return {};
}

std::string check_sealed_file(int fd, std::uint64_t declared) {
  if (declared == 0) return "an empty reply is not sent as a file";
  // F_GET_SEALS fails on descriptors that cannot be sealed, such as ordinary files or pipes.
  const int seals = ::fcntl(fd, F_GET_SEALS);
  if (seals < 0) return "not a memory file";
  if ((seals & required_seals) != required_seals) return "the file is not sealed";
  struct stat info {};
  if (::fstat(fd, &info) != 0) return system_error("fstat");
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  // The file must hold exactly the declared size, so a later mapping covers the file exactly.
  if (std::uint64_t(info.st_size) != declared)
    return "the file holds " + std::to_string(info.st_size) + " bytes, the message names " +
           std::to_string(declared);
  return {};
}

// Size 0 is refused because mmap rejects a zero length.
Result<SharedBytes> SharedBytes::map(int fd, std::size_t size) {
  if (size == 0) return Failure{"nothing to map"};
  // Its pages are mapped in one go: the reply is read whole, straight away.
  void* data = ::mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
  if (data == MAP_FAILED) return Failure{system_error("mmap")};
  SharedBytes bytes;
  bytes.data_ = data;
  bytes.size_ = size;
  return bytes;
}

// The moved-from object keeps a null pointer, so its destructor unmaps nothing.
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

void SharedBytes::reset() {
  if (data_) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
}

// With nothing pending, the delivery runs at once; otherwise it waits as ready (slot 0) behind the
// answers already begun.
void AnswerOrder::deliver(Delivery delivery) {
  if (queue_.empty()) {
    delivery();
    return;
  }
  queue_.push_back({0, std::move(delivery)});
}

// Reserves a place in line for an answer that finishes later; the slot it returns is handed to
// finish.
AnswerOrder::Slot AnswerOrder::begin() {
  const Slot slot = next_++;
  queue_.push_back({slot, nullptr});
  return slot;
}

// Marks the slot's entry ready and flushes; a slot not in the queue is ignored and its delivery
// dropped.
void AnswerOrder::finish(Slot slot, Delivery delivery) {
  for (auto& entry : queue_)
    if (entry.slot == slot) {
      entry.slot = 0;
      entry.delivery = std::move(delivery);
      flush();
      return;
    }
}

// Runs ready entries from the front and stops at the first one still pending. flushing_ keeps a
// delivery that finishes another slot from flushing again inside this loop; the outer loop then
// picks that entry up.
void AnswerOrder::flush() {
  if (flushing_) return;
  flushing_ = true;
  while (!queue_.empty() && queue_.front().slot == 0) {
    auto delivery = std::move(queue_.front().delivery);
    queue_.pop_front();
    delivery();
  }
  flushing_ = false;
}

} // namespace kv::shell
