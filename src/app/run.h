#pragma once

namespace kv {

// Starts the program on the desktop shell: the shell's services in the order that
// shell_services lists them (shell/core/services/services.cpp), the command dispatcher and the
// setup hook, the application context, then the event loop. Ends the process with the loop's
// exit code; never returns.
[[noreturn]] void run();

} // namespace kv
