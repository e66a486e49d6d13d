#pragma once

#include <string>
#include <string_view>

namespace kv {

// Opens a regular file for reading, or nothing. A path may name anything: a named pipe with
// no writer would block the opening (and with it the command) forever, and a device such as
// /dev/zero would never end. Neither the check nor the open waits for a pipe's writer.
// Returns the descriptor (close-on-exec, blocking reads), or -1 with the reason in `cause`:
// the system's error, or "not a regular file".
int open_regular(std::string_view path_text, std::string* cause = nullptr);

} // namespace kv
