// The windows: each a GTK window holding a web view of the application's own pages, served from
// the embedded assets under the application's scheme; navigation never leaves those pages.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/json_writer.h"
#include "shell/core/assets.h"
#include "shell/core/reply/wire.h"
#include "shell/core/services/services.h"
#include "shell/gtk/gobject_ref.h"
#include "shell/gtk/gtk_shell.h"

namespace kv::shell::gtk {

bool is_app_address(const char* uri) {
  return uri && within_origin(uri, app_origin);
}

namespace {

// Serves the embedded pages: every request of the application's scheme is answered from the
// asset table by the serving rule, nothing is read from disk.
void serve_request(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const auto& assets = runtime().app->context().assets;
  auto served = serve(assets, path ? path : "/");
  if (!served) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", path ? path : "/");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  auto* body = new std::string(std::move(served->body));
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  auto stream = GObjectRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  auto response = GObjectRef<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response.get(), served->mime_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
  g_bytes_unref(bytes);
}

// Pages may only move within the application's own pages; anything else is refused.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!is_app_address(uri) && !(uri && std::string_view(uri) == "about:blank")) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* win = static_cast<WebWindow*>(data);
  // A new page starts without listeners, and the old page's calls are answered no more: its
  // subscriptions and its promises end with it.
  if (event == WEBKIT_LOAD_COMMITTED) {
    runtime().app->events().forget_window(win->label);
    win->order.new_page();
  }
  if (event == WEBKIT_LOAD_FINISHED) win->reloading = false;
  if (event == WEBKIT_LOAD_FINISHED) probe_page_loaded(win->view);
}

// The page's web process ended under it (a crash, its memory limit): the user is told, and
// the page is loaded again in a new one, which reopens the project it had open. A page that
// ends again before its reload has loaded is left as it is, so that a page that cannot load
// does not go round and round.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* win = static_cast<WebWindow*>(data);
  // A new web process starts without the page that could take shared replies, and the calls of
  // the page that ended are answered no more.
  win->shared_replies = false;
  win->order.new_page();
  const char* how = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "went over its memory limit"
                                                                         : "was ended";
  const bool again = win->reloading;
  std::fprintf(stderr, "the web process of window %s %s; %s\n", win->label.c_str(), how,
               again ? "it ended again before its page had loaded, which is not reloaded"
                     : "its page is reloaded");
  if (again) return;
  report_page_stopped(desktop(), win->label);
  win->reloading = true;
  webkit_web_view_reload(view);
}

// A window move asked for by the page starts from its press (see the window actions).
gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY)
    static_cast<WebWindow*>(data)->last_press = ButtonPress{int(event->x_root), int(event->y_root)};
  return FALSE;
}

// The page's frame shows a maximised window's restore button: it is told each change rather
// than asking at every move and resize.
gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  if (!(event->changed_mask & GDK_WINDOW_STATE_MAXIMIZED)) return FALSE;
  auto* win = static_cast<WebWindow*>(data);
  const bool maximized = event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED;
  (void)runtime().app->events().emit_to(win->label, "kelvara://maximized", maximized ? "true" : "false");
  return FALSE;
}

// The window the program starts with; closing it ends the program.
constexpr const char* main_window_label = "main";

// Sent to a page that listens for it when the window manager would close its window.
constexpr const char* close_requested_event = "kelvara://close-requested";

// The window manager's close reaches a page that listens for it (to ask about unsaved work, and
// then close the window itself); any other window, or one whose page does not answer, closes.
gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* win = static_cast<WebWindow*>(data);
  auto& events = runtime().app->events();
  const auto listening = events.listeners_of(close_requested_event);
  if (std::find(listening.begin(), listening.end(), win->label) == listening.end()) return FALSE;
  if (!webkit_web_view_get_is_web_process_responsive(win->view)) return FALSE;
  return events.emit_to(win->label, close_requested_event, "null").ok();
}

void on_destroy(GtkWidget*, gpointer data) {
  auto* win = static_cast<WebWindow*>(data);
  const std::string label = win->label;
  runtime().app->events().forget_window(label);
  // Nothing may reach the closed window's record any more; it is released once the loop is idle.
  g_signal_handlers_disconnect_by_data(win->view, win);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(win->view), win);
  g_signal_handlers_disconnect_by_data(win->window, win);
  auto owned = runtime().windows.release(label);
  const bool last = runtime().windows.all().empty();
  // The program lives as long as its main window: the windows it opened (the console) close
  // with it, and the last of them to go ends the loop.
  const bool main_window = label == main_window_label;
  // Let go, the last window's web process ends itself through its exit handlers as the program
  // ends, and they take the GL display down while its compositor thread may still be compiling
  // a shader on a software renderer: under load that has crashed it. Nothing is left for its
  // page to do, so it is ended outright. (Other windows' processes are left to end themselves:
  // an automation session takes an ended page for a crash and closes.)
  if (last || main_window) webkit_web_view_terminate_web_process(win->view);
  g_idle_add(
      [](gpointer p) -> gboolean {
        delete static_cast<WebWindow*>(p);
        return G_SOURCE_REMOVE;
      },
      owned.release());
  if (main_window) {
    std::vector<GtkWidget*> rest;
    for (auto& [other, record] : runtime().windows.all())
      rest.push_back(GTK_WIDGET(record->window));
    for (GtkWidget* other : rest)
      gtk_widget_destroy(other);
  }
  // Closing the last window ends the event loop, and with it the process.
  if (last) gtk_main_quit();
}

std::string app_url(const std::string& url) {
  std::string path = url;
  if (path == "index.html") path = "/"; // the root address serves the page shell
  if (path.empty() || path.front() != '/') path = "/" + path;
  return std::string(app_origin) + path;
}

// The page's zoom: window pixels per pixel of the page. The web view scales its page by the
// desktop's text scale (the screen's font resolution over 96 dpi, which "large text" raises)
// times its own zoom level; a window scale (GDK_SCALE) is below the window's sizes already.
double page_zoom(WebWindow& win) {
  double zoom = webkit_web_view_get_zoom_level(win.view);
  const double dpi = gdk_screen_get_resolution(gtk_widget_get_screen(GTK_WIDGET(win.window)));
  if (dpi > 0) zoom *= dpi / 96.0;
  return zoom > 0 && std::isfinite(zoom) ? zoom : 1;
}

int window_pixels(int page_pixels, double zoom) {
  return static_cast<int>(std::lround(page_pixels * zoom));
}

void set_least_size(WebWindow& win, double zoom) {
  if (win.page_min_width <= 0 && win.page_min_height <= 0) return;
  GdkGeometry hints{};
  hints.min_width = window_pixels(win.page_min_width, zoom);
  hints.min_height = window_pixels(win.page_min_height, zoom);
  gtk_window_set_geometry_hints(win.window, nullptr, &hints, GDK_HINT_MIN_SIZE);
}

// The text scale or the zoom changed while the window is open: its least size follows, and
// its size keeps the page as large in the page's pixels as it was.
void follow_page_zoom(WebWindow* win) {
  const double zoom = page_zoom(*win);
  if (zoom == win->sized_for_zoom) return;
  const double ratio = zoom / win->sized_for_zoom;
  win->sized_for_zoom = zoom;
  set_least_size(*win, zoom);
  if (gtk_window_is_maximized(win->window)) return;
  int w = 0, h = 0;
  gtk_window_get_size(win->window, &w, &h);
  gtk_window_resize(win->window, std::max(1, static_cast<int>(std::lround(w * ratio))),
                    std::max(1, static_cast<int>(std::lround(h * ratio))));
}

void on_zoom_level(GObject*, GParamSpec*, gpointer data) {
  follow_page_zoom(static_cast<WebWindow*>(data));
}

// Connected with the view as its object: it ends with the view, the screen lives on.
void on_screen_resolution(GObject*, GParamSpec*, gpointer view) {
  for (auto& [label, win] : runtime().windows.all())
    if (win->view == view) follow_page_zoom(win.get());
}

} // namespace

void register_app_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, app_scheme, serve_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, app_scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app_scheme);
}

WebWindow* Windows::find(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

WebWindow* Windows::find(const std::string& label, std::uint64_t serial) {
  WebWindow* win = find(label);
  return win && win->serial == serial ? win : nullptr;
}

// Left to itself, a web process whose program has gone waits for its work to stop and then ends
// itself on a watchdog with a fatal error, a trap and a core file: with a software renderer it
// can be in the middle of compiling shaders then. Ended from here, it just ends.
void Windows::end_pages() {
  for (auto& [label, win] : windows_) {
    g_signal_handlers_disconnect_by_func(win->view, reinterpret_cast<gpointer>(on_web_process_terminated),
                                         win.get());
    webkit_web_view_terminate_web_process(win->view);
  }
}

std::unique_ptr<WebWindow> Windows::release(const std::string& label) {
  auto node = windows_.extract(label);
  return node.empty() ? nullptr : std::move(node.mapped());
}

Result<WebWindow*> Windows::create(const WindowConfig& config) {
  if (windows_.contains(config.label))
    return Failure{"a window with label `" + config.label + "` already exists"};
  auto& rt = runtime();
  auto win = std::make_unique<WebWindow>();
  win->label = config.label;
  win->serial = next_serial_++;
  auto owned_content = GObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  WebKitUserContentManager* content = owned_content.get();
  const std::string label_script = "window.__kelvaraLabel=" + json_text(config.label) + ";";
  WebKitUserScript* script =
      webkit_user_script_new(label_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
  probe_window(content);

  win->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", rt.context,
                                           "user-content-manager", content, "is-controlled-by-automation",
                                           rt.automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(win->view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  if (rt.canvas_on_cpu) webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);
  g_signal_connect(win->view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  g_signal_connect(win->view, "load-changed", G_CALLBACK(on_load_changed), win.get());
  g_signal_connect(win->view, "button-press-event", G_CALLBACK(on_button_press), win.get());
  g_signal_connect(win->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), win.get());
  open_call_channel(*win, content);

  win->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(win->window, config.title.c_str());
  // The configuration's sizes are the page's own pixels, whatever the desktop's text scale.
  const double zoom = page_zoom(*win);
  win->sized_for_zoom = zoom;
  const int width = window_pixels(config.width, zoom);
  const int height = window_pixels(config.height, zoom);
  gtk_window_set_default_size(win->window, width, height);
  gtk_window_set_decorated(win->window, config.decorations);
  gtk_window_set_resizable(win->window, config.resizable);
  if (rt.icon) gtk_window_set_icon(win->window, rt.icon);
  // Transparent only where a compositor blends the window with what lies behind it: without
  // one, every area a resize uncovers stays black until the page has painted it, which with
  // software painting takes seconds.
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(win->window));
  if (config.transparent && gdk_screen_is_composited(screen)) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
      gtk_widget_set_visual(GTK_WIDGET(win->window), visual);
    gtk_widget_set_app_paintable(GTK_WIDGET(win->window), TRUE);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(win->view, &clear);
  } else {
    // The pages' default theme's background from the first frame, not a white window for the
    // seconds the web process takes to paint its page.
    const GdkRGBA base{29 / 255.0, 35 / 255.0, 42 / 255.0, 1};
    webkit_web_view_set_background_color(win->view, &base);
    auto css = GObjectRef<GtkCssProvider>::adopt(gtk_css_provider_new());
    gtk_css_provider_load_from_data(css.get(), "window { background-color: rgb(29, 35, 42); }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(win->window)),
                                   GTK_STYLE_PROVIDER(css.get()), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  win->page_min_width = config.min_width;
  win->page_min_height = config.min_height;
  set_least_size(*win, zoom);
  g_signal_connect(win->view, "notify::zoom-level", G_CALLBACK(on_zoom_level), win.get());
  g_signal_connect_object(screen, "notify::resolution", G_CALLBACK(on_screen_resolution), win->view,
                          GConnectFlags(0));
  // Without a system frame, the window's edges are its own to resize from.
  GtkWidget* held = GTK_WIDGET(win->view);
  if (!config.decorations && config.resizable) held = with_resize_borders(*win, held);
  gtk_container_add(GTK_CONTAINER(win->window), held);
  g_signal_connect(win->window, "window-state-event", G_CALLBACK(on_window_state), win.get());
  g_signal_connect(win->window, "destroy", G_CALLBACK(on_destroy), win.get());
  g_signal_connect(win->window, "delete-event", G_CALLBACK(on_delete), win.get());
  if (config.maximized) gtk_window_maximize(win->window);
  // Over the window it belongs to, where the user is looking, not at the screen's corner.
  if (WebWindow* over = config.center_over.empty() ? nullptr : find(config.center_over)) {
    int x = 0, y = 0, w = 0, h = 0;
    gtk_window_get_position(over->window, &x, &y);
    gtk_window_get_size(over->window, &w, &h);
    gtk_window_move(win->window, x + (w - width) / 2, y + (h - height) / 2);
  }

  webkit_web_view_load_uri(win->view, app_url(config.url).c_str());
  if (config.visible) gtk_widget_show_all(GTK_WIDGET(win->window));
  if (config.focus) gtk_window_present(win->window);
  auto* raw = win.get();
  windows_.emplace(config.label, std::move(win));
  return raw;
}

GtkWindow* caller_window(const CallOrigin& origin) {
  WebWindow* win = runtime().windows.find(origin.window_label);
  return win ? win->window : nullptr;
}

} // namespace kv::shell::gtk
