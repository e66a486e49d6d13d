/*
 * Registers the shared store with the shell's state at start-up.
 */
#include "app/setup.h"

#include <memory>

#include "app/results_store.h"

namespace kv {

bool app_setup(shell::ManagedState& state) {
  state.manage(std::make_unique<ResultsStore>());
  return true;
}

} // namespace kv
