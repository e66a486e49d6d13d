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
std::shared_ptr<float[]> filled_once_buffer(std::size_t count);

} // namespace kv
