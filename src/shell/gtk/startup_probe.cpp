// The start-up probe of the start-up benchmark (bench/startup.sh): how long the program takes
// from its start to the first painted frame of its first page, and to the first answer that
// page receives.

#include <cstdio>
#include <cstdlib>

#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/startup_probe_page.h"

namespace kv::shell::gtk {

namespace {
// Wall-clock microseconds, so that the benchmark can pass the moment it started the process.
const gint64 process_start = g_get_real_time();
gint64 launched = 0;
bool armed = false;
bool watching = false;
bool answered = false;
bool painted = false;

double ms_since_launch() {
  return double(g_get_real_time() - launched) / 1000.0;
}

void end_when_done() {
  if (!answered || !painted) return;
  armed = false;
  gtk_main_quit();
}

void on_painted(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  if (!armed || painted) return;
  painted = true;
  std::printf("first paint after %.1f ms\n", ms_since_launch());
  std::fflush(stdout);
  end_when_done();
}
} // namespace

void arm_startup_probe() {
  const char* value = std::getenv("KELVARA_STARTUP_PROBE");
  armed = value != nullptr;
  if (!armed) return;
  // A number is the launch time in microseconds since the epoch (the benchmark's clock before
  // it started the process); anything else counts from this process's own start.
  char* end = nullptr;
  const long long given = std::strtoll(value, &end, 10);
  launched = end != value && *end == '\0' && given > 0 ? gint64(given) : process_start;
}

void probe_window(WebKitUserContentManager* content) {
  if (!armed || watching) return;
  watching = true;
  WebKitUserScript* script =
      webkit_user_script_new(startup_probe_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler(content, startup_probe_handler);
  const std::string signal = std::string("script-message-received::") + startup_probe_handler;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_painted), nullptr);
}

void probe_page_loaded(WebKitWebView* view) {
  if (!armed) return;
  webkit_web_view_evaluate_javascript(
      view,
      "(function f(){if(window.__kelvara&&window.__kelvara.invoke)window.__kelvara.invoke('refresh');"
      "else setTimeout(f,1);})()",
      -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void probe_answered(bool ok, const std::string& payload) {
  if (!armed || answered) return;
  answered = true;
  std::printf("first answer after %.1f ms: %s\n", ms_since_launch(), ok ? "ok" : payload.c_str());
  std::fflush(stdout);
  end_when_done();
}

} // namespace kv::shell::gtk
