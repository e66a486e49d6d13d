#pragma once

namespace kv {

// Starts the program on the desktop shell: the four plugins in order (native dialogs, shell,
// file system, opener), the command dispatcher and the setup hook, the application context,
// then the event loop. Ends the process with the loop's exit code; never returns.
[[noreturn]] void run();

} // namespace kv
