#include "base/huge_pages.h"

#include <sys/mman.h>

#include <cstdint>
#include <limits>
#include <new>

namespace kv {

namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;

// A mapping of whole huge pages, aligned to one, unmapped by the last owner of the buffer.
// `bytes` is 0 once another buffer has taken the pages over.
struct Mapping {
  std::size_t bytes;
  void operator()(float* p) const {
    if (bytes > 0) munmap(p, bytes);
  }
};

std::size_t rounded_size(std::size_t bytes) {
  if (bytes > std::numeric_limits<std::size_t>::max() - huge_page) throw std::bad_alloc();
  return std::max(huge_page, (bytes + huge_page - 1) / huge_page * huge_page);
}

void* fresh_mapping(std::size_t rounded) {
  if (rounded > std::numeric_limits<std::size_t>::max() - huge_page) throw std::bad_alloc();
  // One huge page more than asked, so that an aligned run of `rounded` bytes lies inside;
  // the ends around it are given back.
  const std::size_t wide = rounded + huge_page;
  void* wide_start = mmap(nullptr, wide, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (wide_start == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(wide_start);
  const std::uintptr_t aligned = (start + huge_page - 1) / huge_page * huge_page;
  if (aligned > start) munmap(wide_start, aligned - start);
  if (const std::uintptr_t tail = start + wide - (aligned + rounded); tail > 0)
    munmap(reinterpret_cast<void*>(aligned + rounded), tail);
  void* memory = reinterpret_cast<void*>(aligned);
  // Only advice: where huge pages are off, this is ordinary memory.
  madvise(memory, rounded, MADV_HUGEPAGE);
  return memory;
}

// The pages of `spare` at the size `rounded`, or null when they cannot be had: another owner
// still reads them, or they were not made here.
void* reused_mapping(std::shared_ptr<const float[]>& spare, std::size_t rounded) {
  if (!spare || spare.use_count() != 1) return nullptr;
  Mapping* mapping = std::get_deleter<Mapping>(spare);
  if (!mapping || mapping->bytes == 0) return nullptr;
  void* memory = const_cast<float*>(spare.get());
  const std::size_t old = mapping->bytes;
  if (rounded < old) {
    munmap(static_cast<char*>(memory) + rounded, old - rounded);
  } else if (rounded > old) {
    // The pages held move along with the mapping; only the added ones are fresh.
    void* moved = mremap(memory, old, rounded, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) return nullptr;
    memory = moved;
    madvise(memory, rounded, MADV_HUGEPAGE);
  }
  mapping->bytes = 0; // the pages are the new buffer's now
  spare.reset();
  return memory;
}

} // namespace

std::shared_ptr<float[]> filled_once_buffer(std::size_t count, std::shared_ptr<const float[]> spare) {
  if (count > std::numeric_limits<std::size_t>::max() / sizeof(float)) throw std::bad_alloc();
  const std::size_t bytes = count * sizeof(float);
  if (bytes < huge_page) return std::shared_ptr<float[]>(new float[count]);
  const std::size_t rounded = rounded_size(bytes);
  void* memory = reused_mapping(spare, rounded);
  // Released before fresh memory is mapped, so that the two are never held at once.
  spare.reset();
  if (!memory) memory = fresh_mapping(rounded);
  return std::shared_ptr<float[]>(static_cast<float*>(memory), Mapping{rounded});
}

std::size_t huge_page_spans(std::size_t count) {
  const std::size_t bytes = count * sizeof(float);
  return bytes < huge_page ? 0 : (bytes + huge_page - 1) / huge_page;
}

void populate_span(float* buffer, std::size_t count, std::size_t span) {
  if (span >= huge_page_spans(count)) return;
  // The buffer starts on a huge page, so every span does; the last one is rounded up to the
  // end of the mapping, which covers whole huge pages.
  char* start = reinterpret_cast<char*>(buffer) + span * huge_page;
#ifdef MADV_POPULATE_WRITE
  // A system without it faults the pages in on the first writes, as before.
  (void)madvise(start, huge_page, MADV_POPULATE_WRITE);
#else
  (void)start;
#endif
}

} // namespace kv
