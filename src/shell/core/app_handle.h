#pragma once

#include "shell/core/event_sink.h"
#include "shell/core/managed_state.h"

namespace kv::shell {

// What a command receives of the running application: its state table and its event bus.
struct AppHandle {
  ManagedState& state;
  EventSink& events;
};

} // namespace kv::shell
