// The start-up probe of the start-up benchmark (bench/startup.sh): how long the program takes
// from its start to the first answer its page receives.

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "shell/gtk/gtk_shell.h"

namespace kv::shell::gtk {

namespace {
const auto process_start = std::chrono::steady_clock::now();
bool armed = false;
} // namespace

void arm_startup_probe() {
  armed = std::getenv("KELVARA_STARTUP_PROBE") != nullptr;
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
  if (!armed) return;
  armed = false;
  const auto ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - process_start).count();
  std::printf("first answer after %.1f ms: %s\n", ms, ok ? "ok" : payload.c_str());
  std::fflush(stdout);
  gtk_main_quit();
}

} // namespace kv::shell::gtk
