// The platform start: the display, the web context with the application's scheme, the page
// extension and the WebDriver hooks, then the configured windows and the event loop.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <glib-unix.h>
#include <memory>

#include "base/json_writer.h"
#include "shell/core/command_queue.h"
#include "shell/core/painting.h"
#include "shell/core/process.h"
#include "shell/gtk/child_processes.h"
#include "shell/gtk/gobject_ref.h"
#include "shell/gtk/gtk_shell.h"

namespace kv::shell::gtk {

Runtime& runtime() {
  static Runtime r;
  return r;
}

namespace {
GThread* main_thread = nullptr;
} // namespace

void run_on_main(std::function<void()> work) {
  if (g_thread_self() == main_thread) return work();
  // Always through the loop: g_main_context_invoke would run it here, on this thread, whenever it
  // could take the context (before the loop turns, or after it ended), and WebKit's objects must
  // only be touched on the main thread.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

namespace {

class GtkPlatform final : public Platform {
public:
  Desktop& desktop() override { return gtk::desktop(); }

  Result<> prepare(App& app) override {
    auto& rt = runtime();
    rt.app = &app;
    main_thread = g_thread_self();
    g_set_prgname("kelvara");
    rt.canvas_on_cpu = apply_painting().canvas_on_cpu;
    if (!gtk_init_check(nullptr, nullptr)) return Failure{"cannot open the display"};
    rt.automation = has_argument("--automation");
    arm_startup_probe();
    rt.context = webkit_web_context_get_default();
    register_app_scheme(rt.context);
    // Large replies reach the pages through the page extension beside the executable; without
    // it they go in the script message replies, as every small one does.
    const std::string extension_dir = executable_dir() + "/page-extension";
    if (g_file_test((extension_dir + "/kelvara-page.so").c_str(), G_FILE_TEST_IS_REGULAR)) {
      webkit_web_context_set_web_extensions_directory(rt.context, extension_dir.c_str());
      webkit_web_context_set_web_extensions_initialization_user_data(rt.context,
                                                                     g_variant_new_string(app_origin));
    }
    if (rt.automation) allow_webdriver(rt.context);
    const auto& png = app.context().window_icon_png;
    if (!png.empty()) {
      auto loader = GObjectRef<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
      if (gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(),
                                  nullptr) &&
          gdk_pixbuf_loader_close(loader.get(), nullptr))
        rt.icon = GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader.get())));
    }
    app.events().set_deliver(
        [](const std::string& label, std::string_view event, const std::string& payload) -> Result<> {
          std::string script =
              "window.__kelvara&&window.__kelvara.event(" + json_text(event) + "," + payload + ")";
          if (g_thread_self() == main_thread) return deliver_to_page(label, script);
          // A command sends its events from the command worker; they reach the page after the
          // answers given before them and before the answer of that command, as they did when
          // the command ran on the main thread.
          run_on_main([label, script = std::move(script)] { deliver_to_page(label, script); });
          return Done{};
        });
    // The program's commands run on a worker of their own, one after the other in the order
    // they came, so that a long export, import or load leaves the windows painting; their
    // answers come back to the main thread (call_channel.cpp). Never joined: the process ends
    // with the loop, whatever the worker is doing.
    static auto* commands = new CommandQueue;
    app.set_command_runner([](std::function<void()> task) { commands->post(std::move(task)); });
    // A deferred send (the log's next frame) takes the store's lock as the commands do, so it
    // waits its turn on their worker: on the main thread it would hold the windows still
    // behind a long export.
    app.events().set_later([](std::chrono::milliseconds delay, std::function<void()> task) {
      g_timeout_add_full(
          G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
          +[](gpointer held) -> gboolean {
            commands->post(std::move(*static_cast<std::function<void()>*>(held)));
            return G_SOURCE_REMOVE;
          },
          new std::function<void()>(std::move(task)),
          +[](gpointer held) { delete static_cast<std::function<void()>*>(held); });
    });
    return Done{};
  }

  int run(App& app) override {
    // Windows and the setup hook come first, in one step before the loop turns, so the first
    // message a page sends already finds the store.
    for (const auto& config : app.context().config.windows) {
      if (!config.create) continue;
      if (auto created = runtime().windows.create(config); !created.ok()) {
        std::fprintf(stderr, "fatal: cannot create window %s: %s\n", config.label.c_str(),
                     created.error().c_str());
        std::abort();
      }
    }
    if (!app.run_setup()) {
      std::fprintf(stderr, "fatal: the setup hook failed\n");
      std::abort();
    }
    // A request to end the process ends the loop the ordinary way, so that running engines
    // are ended with it.
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
      g_unix_signal_add(
          signal,
          [](gpointer) -> gboolean {
            gtk_main_quit();
            return G_SOURCE_REMOVE;
          },
          nullptr);
    gtk_main();
    app.end();
    end_children();
    runtime().windows.end_pages();
    return 0;
  }
};

} // namespace

} // namespace kv::shell::gtk

namespace kv::shell {
Platform& platform() {
  static gtk::GtkPlatform p;
  return p;
}
} // namespace kv::shell
