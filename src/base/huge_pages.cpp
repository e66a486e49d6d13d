#include "base/huge_pages.h"

#include <sys/mman.h>

#include <cstdlib>
#include <limits>
#include <new>

namespace kv {

namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;

// Memory of whole huge pages, aligned to one; the request may be 0.
void* huge_page_memory(std::size_t bytes) {
  if (bytes > std::numeric_limits<std::size_t>::max() - huge_page) throw std::bad_alloc();
  const std::size_t rounded = std::max(huge_page, (bytes + huge_page - 1) / huge_page * huge_page);
  void* memory = std::aligned_alloc(huge_page, rounded);
  if (!memory) throw std::bad_alloc();
  // Only advice: where huge pages are off, this is ordinary memory.
  madvise(memory, rounded, MADV_HUGEPAGE);
  return memory;
}

// The pool's source: its large chunks in huge pages, its first small ones as ordinary memory
// (a huge page each would waste most of it).
class HugePageSource final : public std::pmr::memory_resource {
  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    if (bytes < huge_page / 2) return ::operator new (bytes, std::align_val_t{alignment});
    return huge_page_memory(bytes);
  }
  void do_deallocate(void* memory, std::size_t bytes, std::size_t alignment) override {
    if (bytes < huge_page / 2)
      ::operator delete (memory, bytes, std::align_val_t{alignment});
    else
      std::free(memory);
  }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};

} // namespace

std::shared_ptr<float[]> filled_once_buffer(std::size_t count) {
  if (count > std::numeric_limits<std::size_t>::max() / sizeof(float)) throw std::bad_alloc();
  const std::size_t bytes = count * sizeof(float);
  if (bytes < huge_page) return std::shared_ptr<float[]>(new float[count]);
  return std::shared_ptr<float[]>(static_cast<float*>(huge_page_memory(bytes)),
                                  [](float* p) { std::free(p); });
}

std::pmr::memory_resource* huge_page_pool() {
  // Never destroyed: entries of the store may be freed during the program's exit.
  static auto* const pool = new std::pmr::synchronized_pool_resource(
      std::pmr::pool_options{.max_blocks_per_chunk = 0, .largest_required_pool_block = huge_page / 4},
      new HugePageSource);
  return pool;
}

} // namespace kv
