#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/files.h"
#include "base/result.h"

namespace kv {

// Opens a regular file for reading. A path may name anything: a named pipe with no writer
// would block the opening (and with it the command) forever, and a device such as /dev/zero
// would never end. Neither the check nor the open waits for a pipe's writer. Gives the
// descriptor (close-on-exec, blocking reads), or fails with the reason: the system's error, or
// "not a regular file".
Result<UniqueFd> open_regular(std::string_view path_text);

// The most bytes a page may read whole from a file: project files, run caches and preset
// files hold kilobytes, and what is read goes to the page as one text.
constexpr std::uint64_t max_page_file_bytes = 64 * 1024 * 1024;

// A size bound as people read it: "64 MiB", "512 KiB", else "<n> bytes".
std::string size_text(std::uint64_t bytes);

// The whole of a regular file that holds at most `max_bytes`. Fails as `open_regular` does,
// and with "the file holds more than <bound> (<n> bytes)" for a larger one (also for one that
// grows past the bound while it is read), reading no more than the bound and a byte.
Result<std::string> read_regular_file(std::string_view path_text, std::uint64_t max_bytes);

// The last `tail_bytes` of a regular file of any size (all of it when it is shorter), for a
// reader that needs only the end of a file that grows. Fails as `open_regular` does.
Result<std::string> read_regular_tail(std::string_view path_text, std::uint64_t tail_bytes);

// The last whole lines of a regular file within `tail_bytes`: the whole file when it is no
// longer; else its last `tail_bytes` without what comes before their first line feed, which
// is the end of a line cut short (a text cut there keeps whole characters, too).
Result<std::string> read_regular_tail_lines(std::string_view path_text, std::uint64_t tail_bytes);

} // namespace kv
