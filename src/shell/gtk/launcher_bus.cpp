/*
 * Sends each launcher update as an `Update` signal on the session bus. The first update starts an
 * asynchronous request for the bus and is kept as pending. Updates that arrive before the request
 * completes replace that pending one. When the request completes, `on_bus` marks the object Ready
 * or Missing and sends the latest pending update.
 */
#include "shell/gtk/launcher_bus.h"

namespace kv::shell::gtk {

LauncherBus::~LauncherBus() {
  if (bus_) g_object_unref(bus_);
}

void LauncherBus::update(const LauncherUpdate& update) {
  switch (state_) {
  case State::Ready:
    return emit(update);
  case State::Missing:
    return;
  case State::Asking:
    // Only the newest update survives the wait; earlier ones are overwritten.
    pending_ = update;
    return;
  case State::Unasked:
    state_ = State::Asking;
    pending_ = update;
    // `this` is the callback's data, so the object must still exist when the request completes.
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, &LauncherBus::on_bus, this);
    return;
  }
}

void LauncherBus::on_bus(GObject*, GAsyncResult* result, gpointer data) {
  auto* self = static_cast<LauncherBus*>(data);
  GError* error = nullptr;
  self->bus_ = g_bus_get_finish(result, &error);
  // No session (a bare display, a service): there is no launcher to tell.
  if (error) g_error_free(error);
  // Missing is final: later updates are dropped without asking for the bus again.
  self->state_ = self->bus_ ? State::Ready : State::Missing;
  if (self->bus_ && self->pending_) self->emit(*self->pending_);
  self->pending_.reset();
}

void LauncherBus::emit(const LauncherUpdate& update) {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "progress", g_variant_new_double(update.progress));
  g_variant_builder_add(&properties, "{sv}", "progress-visible",
                        g_variant_new_boolean(update.progress_visible));
  g_dbus_connection_emit_signal(bus_, nullptr, update.object_path.c_str(), launcher_entry_interface, "Update",
                                g_variant_new("(sa{sv})", update.app_uri.c_str(), &properties), nullptr);
}

} // namespace kv::shell::gtk
