#pragma once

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

} // namespace kv
