#pragma once

// The launcher-entry signal on the desktop session's message bus, through GIO.

#include <gio/gio.h>

#include <optional>

#include "shell/core/launcher_entry.h"

namespace kv::shell::gtk {

// Sends each update as the launcher's `Update` signal. The session bus is asked for at the
// first update, without waiting for it; updates given meanwhile leave the latest to be sent
// once it is there. Without a session bus nothing is sent.
class LauncherBus {
public:
  LauncherBus() = default;
  LauncherBus(const LauncherBus&) = delete;
  LauncherBus& operator=(const LauncherBus&) = delete;
  ~LauncherBus();

  void update(const LauncherUpdate& update);

private:
  static void on_bus(GObject*, GAsyncResult* result, gpointer self);
  void emit(const LauncherUpdate& update);

  enum class State { Unasked, Asking, Ready, Missing } state_ = State::Unasked;
  GDBusConnection* bus_ = nullptr;
  std::optional<LauncherUpdate> pending_;
};

} // namespace kv::shell::gtk
