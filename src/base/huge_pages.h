#pragma once

#include <cstddef>
#include <memory>

namespace kv {

// Memory for a loaded result, which is written once and then only read. Where the system
// allows it, it is backed by huge pages: filling fresh memory then costs one page fault per
// 2 MB instead of one per 4 KB page, and on virtual machines the faults are most of the cost
// of reading a large file into memory.

// Room for `count` floats, uninitialised (a result's samples). Throws std::bad_alloc when there
// is no room.
//
// `spare` may hand over a buffer made here that is no longer wanted (the samples of a result
// that the new one replaces). When nothing else holds it, its pages are taken over, grown or
// cut to the new size, instead of mapping fresh memory: fresh memory is zeroed page by page by
// the system before it is handed out, and in a long-lived process that zeroing, not the copy
// from the file, is most of a reload. `spare` is released either way.
std::shared_ptr<float[]> filled_once_buffer(std::size_t count, std::shared_ptr<const float[]> spare = {});

// A buffer of `count` floats from filled_once_buffer taken in spans of one huge page each: 0
// spans when it is too small to be made of huge pages.
std::size_t huge_page_spans(std::size_t count);
// Backs span `span` of such a buffer with memory, writable, without writing to it (where the
// system can; else nothing). Threads that fill neighbouring parts of a fresh buffer at once
// otherwise fault on the same huge page together, and each of them zeroes a page of its own
// for it before all but one are thrown away; populated span by span on all threads, each huge
// page is zeroed once.
void populate_span(float* buffer, std::size_t count, std::size_t span);

} // namespace kv
