#pragma once

// The memory file that carries a large reply from the shell to the page extension (see
// wire.h): made and sealed by the shell, checked and mapped by the extension.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "base/files.h"
#include "base/result.h"

namespace kv::shell {

// A memory file of `size` bytes that `fill` writes straight into the file's memory, then sealed
// against writing, shrinking and growing, so that what the receiver checked is what it reads.
Result<UniqueFd> make_sealed_file(std::size_t size, const std::function<void(char*)>& fill);

// Fails, saying why, when `fd` cannot be taken as a reply of `declared` bytes: it must be a
// memory file of exactly that size (not empty) that nobody can write, shrink or grow any more.
Result<> check_sealed_file(int fd, std::uint64_t declared);

// Fails, saying why, when a file of `size` bytes cannot hold rows of `width` 64-bit numbers
// (width 0: a JSON text, any size).
Result<> check_reply_form(std::uint64_t size, std::uint64_t width);

// A read-only mapping of a checked file; unmapped when dropped.
class SharedBytes {
public:
  SharedBytes() = default;
  // Maps the first `size` bytes of `fd`; the descriptor may be closed afterwards.
  static Result<SharedBytes> map(int fd, std::size_t size);
  SharedBytes(SharedBytes&& other) noexcept;
  SharedBytes& operator=(SharedBytes&& other) noexcept;
  SharedBytes(const SharedBytes&) = delete;
  SharedBytes& operator=(const SharedBytes&) = delete;
  ~SharedBytes();

  std::string_view view() const { return {static_cast<const char*>(data_), size_}; }

private:
  void reset();
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

} // namespace kv::shell
