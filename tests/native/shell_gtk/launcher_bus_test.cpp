/*
 * Starts a private message bus daemon, names it to the code under test as the session bus, and
 * listens on it for the launcher entry "Update" signal. SetUp spawns the daemon and reads its
 * address and pid, sets the environment, connects the listener and subscribes `on_signal`, which
 * parses each signal into a `Heard` appended to `heard_`. The test feeds `LauncherBus` updates and
 * calls `hear` to turn the main loop until the expected count has arrived, then compares each
 * signal's path, app URI, progress and visibility. TearDown drops the connection and ends the
 * daemon.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/gtk/launcher_bus.h"

namespace kv::shell::gtk {
namespace {

// One received signal; progress starts at -1 so a signal without the key cannot pass as any
// expected value.
struct Heard {
  std::string path, app_uri;
  double progress = -1;
  bool visible = false;
};

// A session bus of the test's own, named to the code under test as the session's, with a
// listener on it for the launcher's signal.
class LauncherSignal : public ::testing::Test {
protected:
  void SetUp() override {
    // `--fork` lets `g_spawn_sync` return while the daemon keeps running; the two print options
    // write the address and then the pid, one per line, to stdout.
    const char* argv[] = {"dbus-daemon",       "--session",     "--fork",
                          "--print-address=1", "--print-pid=1", nullptr};
    char* out = nullptr;
    GError* error = nullptr;
    ASSERT_TRUE(g_spawn_sync(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_SEARCH_PATH, nullptr,
                             nullptr, &out, nullptr, nullptr, &error))
        << (error ? error->message : "");
    // At most three pieces: the address, the pid, and whatever follows.
    gchar** lines = g_strsplit(out, "\n", 3);
    g_free(out);
    ASSERT_TRUE(lines[0] && lines[1]);
    address_ = lines[0];
    daemon_ = std::atoi(lines[1]);
    g_strfreev(lines);
    ASSERT_GT(daemon_, 0);
    // Set before any `LauncherBus` exists, so the code under test connects to this daemon and not
    // to the machine's own session.
    setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
    // The message-bus flag makes the connection register with the daemon, which it must do before
    // broadcast signals reach it.
    listener_ = g_dbus_connection_new_for_address_sync(
        address_.c_str(),
        GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                             G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    ASSERT_TRUE(listener_) << (error ? error->message : "");
    // Sender, path and first argument are left open, so an Update from any object is delivered;
    // `heard_` is the user data `on_signal` appends to.
    g_dbus_connection_signal_subscribe(listener_, nullptr, "com.canonical.Unity.LauncherEntry", "Update",
                                       nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE, &LauncherSignal::on_signal,
                                       &heard_, nullptr);
  }
  void TearDown() override {
    if (listener_) g_object_unref(listener_);
    // The daemon detached itself with `--fork`, so nothing but this signal ends it.
    if (daemon_ > 0) kill(daemon_, SIGTERM);
  }

  static void on_signal(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*,
                        GVariant* parameters, gpointer data) {
    Heard heard;
    heard.path = path;
    // An assertion here only leaves the callback, so a wrongly typed signal is not recorded and
    // the count awaited by `hear` falls short.
    ASSERT_TRUE(g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv})")));
    const gchar* uri = nullptr;
    GVariant* properties = nullptr;
    // `&s` borrows the string from `parameters`; `@a{sv}` gives a reference of its own, released
    // below.
    g_variant_get(parameters, "(&s@a{sv})", &uri, &properties);
    heard.app_uri = uri;
    gboolean visible = FALSE;
    EXPECT_TRUE(g_variant_lookup(properties, "progress", "d", &heard.progress));
    EXPECT_TRUE(g_variant_lookup(properties, "progress-visible", "b", &visible));
    heard.visible = visible;
    g_variant_unref(properties);
    static_cast<std::vector<Heard>*>(data)->push_back(heard);
  }

  // Turns the loop until `count` signals have been heard; a bus that never delivers them ends
  // the wait after a while rather than holding the suite.
  void hear(std::size_t count) {
    // `hear` returns quietly when time runs out; the size check after the last call reports the
    // shortfall.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (heard_.size() < count && std::chrono::steady_clock::now() < give_up)
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }

  std::string address_;
  int daemon_ = 0;
  GDBusConnection* listener_ = nullptr;
  std::vector<Heard> heard_;
};

TEST_F(LauncherSignal, EachUpdateReachesTheSessionBusAsTheLauncherSignal) {
  LauncherBus bus;
  // Given before the bus is there: only the latest is sent once it is.
  bus.update(launcher_update("org.kelvara.simulator", 0.0));
  bus.update(launcher_update("org.kelvara.simulator", 0.04));
  bus.update(launcher_update("org.kelvara.simulator", 0.1));
  hear(1);
  // Expected to arrive as progress 1.0, as the table below demands.
  bus.update(launcher_update("org.kelvara.simulator", 1.5));
  hear(2);
  // No progress: expected as 0.0 with the entry hidden.
  bus.update(launcher_update("org.kelvara.simulator", nullptr));
  hear(3);
  ASSERT_EQ(heard_.size(), 3u);
  const double progress[] = {0.1, 1.0, 0.0};
  const bool visible[] = {true, true, false};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(heard_[i].path, "/org/kelvara/simulator/LauncherEntry") << i;
    EXPECT_EQ(heard_[i].app_uri, "application://org.kelvara.simulator.desktop") << i;
    EXPECT_EQ(heard_[i].progress, progress[i]) << i;
    EXPECT_EQ(heard_[i].visible, visible[i]) << i;
  }
}

} // namespace
} // namespace kv::shell::gtk
