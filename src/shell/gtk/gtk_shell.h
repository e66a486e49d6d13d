#pragma once

// The one adapter of the shell onto GTK 3 and WebKitGTK 4.1: windows with their web views, the
// custom scheme that serves the embedded pages, the invoke channel, event delivery and the
// platform calls behind the plugins (the plugins themselves are in shell/core).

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
#include "shell/core/shared_reply.h"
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
  bool startup_probe = false;
  GdkPixbuf* icon = nullptr;
};
Runtime& runtime();

// Hands one message to the page of window `label` (the page's bridge dispatches it).
std::string deliver_to_page(const std::string& label, const std::string& script);

// The window a call came from.
GtkWindow* caller_window(const CallOrigin& origin);

// The platform calls of the plugins and windowing services.
Desktop& desktop();
// Ends every child process still running (at shut-down).
void end_children();

} // namespace kv::shell::gtk
