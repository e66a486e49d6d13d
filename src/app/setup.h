#pragma once

#include "shell/core/managed_state.h"

namespace kv {

// The setup hook: registers one empty ResultsStore with the shell's state table. When a store
// is already registered, that one stays and the new one is released. Never fails.
bool app_setup(shell::ManagedState& state);

} // namespace kv
