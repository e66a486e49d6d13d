#pragma once

// The one adapter of the shell onto GTK 3 and WebKitGTK 4.1: the platform start
// (gtk_platform.cpp), the windows with their web views and the custom scheme that serves the
// embedded pages (windows.cpp), the call channel that takes the pages' calls and gives their
// answers and events in order (call_channel.cpp), and the platform calls behind the shell's
// services (gtk_desktop.cpp; the services themselves are in shell/core/services).

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "shell/core/desktop.h"
#include "shell/core/reply/answer_order.h"
#include "shell/core/shell.h"

namespace kv::shell::gtk {

// The scheme and host under which the application's own pages are served.
inline constexpr const char* app_scheme = "kelvara";
inline constexpr const char* app_origin = "kelvara://localhost";

// Where the primary button last went down in a window's web view, on the screen.
struct ButtonPress {
  int x_root = 0;
  int y_root = 0;
};

struct WebWindow {
  std::string label;
  // Tells this window from a later one of the same label.
  std::uint64_t serial = 0;
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::optional<ButtonPress> last_press;
  // Set while the page extension in the view's web process can take shared replies.
  bool shared_replies = false;
  // Answers and events on their way to the page, in the order they were given.
  AnswerOrder order;
  // The window's resize borders, when it draws its own frame.
  std::vector<GtkWidget*> resize_borders;
  // Set from a reload after the web process ended until that page has loaded.
  bool reloading = false;
  // The least size from the configuration, in the page's own pixels, and the zoom of the page
  // (its pixels per window pixel) that the window's sizes were last set for.
  int page_min_width = 0;
  int page_min_height = 0;
  double sized_for_zoom = 1;
};

// Puts `content` under resize borders for `win`, which has no system frame; gives what
// the window is to hold.
GtkWidget* with_resize_borders(WebWindow& win, GtkWidget* content);

// The windows of the running application, by label.
class Windows {
public:
  // Creates a window and its web view at `url` (a path of the application's own pages).
  // Fails for a label that is taken.
  Result<WebWindow*> create(const WindowConfig& config);
  WebWindow* find(const std::string& label);
  // The window `label` if it is still the one with `serial`.
  WebWindow* find(const std::string& label, std::uint64_t serial);
  std::map<std::string, std::unique_ptr<WebWindow>>& all() { return windows_; }
  // Takes a closed window's record out of the table.
  std::unique_ptr<WebWindow> release(const std::string& label);
  // Ends the web processes of the windows still open, as the program ends.
  void end_pages();

private:
  std::map<std::string, std::unique_ptr<WebWindow>> windows_;
  std::uint64_t next_serial_ = 1;
};

// Process-wide adapter state; lives on the main thread.
struct Runtime {
  App* app = nullptr;
  WebKitWebContext* context = nullptr;
  Windows windows;
  bool automation = false;
  bool canvas_on_cpu = false; // see shell/core/painting.h
  GdkPixbuf* icon = nullptr;
};
Runtime& runtime();

// Runs `work` on the main thread: at once when called there, else from the loop, queued behind
// what other threads queued before it (the answers of the commands that ran before it among
// them).
void run_on_main(std::function<void()> work);

// ---- windows (windows.cpp)

// Serves the application's pages from the embedded assets under `app_scheme`.
void register_app_scheme(WebKitWebContext* context);
// Whether `uri` is one of the application's own pages.
bool is_app_address(const char* uri);
// The window a call came from.
GtkWindow* caller_window(const CallOrigin& origin);

// ---- the call channel (call_channel.cpp)

// Takes the calls of the page in `win`'s view and answers them; `content` is the view's
// content manager. Made once per window, before its first page loads.
void open_call_channel(WebWindow& win, WebKitUserContentManager* content);
// Hands one message to the page of window `label` (the page's bridge dispatches it), after
// the answers given before it.
Result<> deliver_to_page(const std::string& label, const std::string& script);

// ---- WebDriver (webdriver.cpp)

// Lets a WebDriver session drive the main window's page (runs started with --automation).
void allow_webdriver(WebKitWebContext* context);

// ---- the start-up probe (startup_probe.cpp)

// Started with KELVARA_STARTUP_PROBE set (to the launch time in microseconds since the epoch,
// or to anything else to count from the process start), the program makes one call as soon as
// its first page has loaded, prints how long after the launch its first page painted its first
// frame and how long until the first answer came, and ends once it has both.
void arm_startup_probe();
// Watches the first window's page, whose content manager is `content`, for its first paint.
void probe_window(WebKitUserContentManager* content);
// A page finished loading in `view`.
void probe_page_loaded(WebKitWebView* view);
// An answer went to a page.
void probe_answered(bool ok, const std::string& payload);

// The platform calls of the plugins and windowing services.
Desktop& desktop();
} // namespace kv::shell::gtk
