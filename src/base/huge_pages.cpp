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

} // namespace

std::shared_ptr<float[]> filled_once_buffer(std::size_t count) {
  if (count > std::numeric_limits<std::size_t>::max() / sizeof(float)) throw std::bad_alloc();
  const std::size_t bytes = count * sizeof(float);
  if (bytes < huge_page) return std::shared_ptr<float[]>(new float[count]);
  return std::shared_ptr<float[]>(static_cast<float*>(huge_page_memory(bytes)),
                                  [](float* p) { std::free(p); });
}

} // namespace kv
