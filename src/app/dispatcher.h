#pragma once

#include "shell/core/invoke.h"

namespace kv {

// The program's one command handler. Selects the command by its exact name, takes its
// arguments by key in the command's order, runs it and answers the call exactly once.
// Returns false, without answering, for a name it does not know.
bool dispatch_command(shell::Invocation& call);

} // namespace kv
