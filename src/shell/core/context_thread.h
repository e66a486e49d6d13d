#pragma once

#include <cstddef>
#include <functional>

#include "shell/core/context.h"

namespace kv::shell {

// The stack of the thread that builds the application context.
inline constexpr std::size_t context_thread_stack = 8 * 1024 * 1024;

// Runs `build` on a thread of its own with `stack_bytes` of stack and waits for it. A thread
// that cannot be started aborts the process with "unable to create thread with 8MiB stack: "
// and the system's reason; a build that throws ends the process with status 101.
AppContext build_context_on_thread(const std::function<AppContext()>& build,
                                   std::size_t stack_bytes = context_thread_stack);

} // namespace kv::shell
