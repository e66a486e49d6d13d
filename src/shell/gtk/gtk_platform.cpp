#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gio/gunixfdlist.h>
#include <glib-unix.h>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "base/json_writer.h"
#include "shell/core/assets.h"
#include "shell/core/plugins.h"
#include "shell/core/process.h"
#include "shell/gtk/gobject_ref.h"
#include "shell/gtk/gtk_shell.h"

namespace kv::shell::gtk {

Runtime& runtime() {
  static Runtime r;
  return r;
}

namespace {

const auto process_start = std::chrono::steady_clock::now();

std::string json_text(std::string_view text) {
  std::string out;
  write_json_string(out, text);
  return out;
}

bool is_app_address(const char* uri) {
  if (!uri) return false;
  const std::string_view u(uri);
  const std::string_view origin(app_origin);
  return u.starts_with(origin) && (u.size() == origin.size() || u[origin.size()] == '/');
}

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

// One page call's way back: the script message reply and the context its value is made in,
// released once whichever way the answer went (or if it never could).
struct CallReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  CallReply(WebKitScriptMessageReply* r, JSCContext* c) : reply(r), js(c) {}
  CallReply(const CallReply&) = delete;
  CallReply& operator=(const CallReply&) = delete;
  ~CallReply() {
    // A call dropped on a worker thread is released on the main thread, where WebKit lives.
    if (g_main_context_is_owner(g_main_context_default())) {
      release(reply, js);
      return;
    }
    auto* pair = new std::pair<WebKitScriptMessageReply*, JSCContext*>(reply, js);
    g_main_context_invoke(
        nullptr,
        [](gpointer p) -> gboolean {
          std::unique_ptr<std::pair<WebKitScriptMessageReply*, JSCContext*>> pair(
              static_cast<std::pair<WebKitScriptMessageReply*, JSCContext*>*>(p));
          release(pair->first, pair->second);
          return G_SOURCE_REMOVE;
        },
        pair);
  }
  static void release(WebKitScriptMessageReply* reply, JSCContext* js) {
    g_object_unref(js);
    webkit_script_message_reply_unref(reply);
  }
};
using CallReplyRef = std::shared_ptr<CallReply>;

void after_answer(bool ok, const std::string& payload) {
  if (runtime().startup_probe) {
    runtime().startup_probe = false;
    const auto ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - process_start).count();
    std::printf("first answer after %.1f ms: %s\n", ms, ok ? "ok" : payload.c_str());
    std::fflush(stdout);
    gtk_main_quit();
  }
}

void send_answer(const CallReply& call, bool ok, const std::string& payload) {
  // A value reaches the page's bridge as its JSON text as it stands, a rejection as an object
  // {error: text}: no marker is put in front of a large reply, which would copy it once more.
  if (ok) {
    // The text is read from its bytes where it stands (the engine copies it once), with no
    // walk along a 3 MB reply for its end first.
    GBytes* bytes = g_bytes_new_static(payload.data(), payload.size());
    auto value = GObjectRef<JSCValue>::adopt(jsc_value_new_string_from_bytes(call.js, bytes));
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(call.reply, value.get());
  } else {
    auto value = GObjectRef<JSCValue>::adopt(jsc_value_new_object(call.js, nullptr, nullptr));
    // From its bytes: a text with a NUL in it reaches the page whole.
    GBytes* bytes = g_bytes_new_static(payload.data(), payload.size());
    auto text = GObjectRef<JSCValue>::adopt(jsc_value_new_string_from_bytes(call.js, bytes));
    g_bytes_unref(bytes);
    jsc_value_object_set_property(value.get(), "error", text.get());
    webkit_script_message_reply_return_value(call.reply, value.get());
  }
  after_answer(ok, payload);
}

// The answer of a reply that the page extension holds: {take: ticket}, for which the bridge
// takes the text from the extension; for rows of numbers {take: ticket, rows: width}, for which
// it takes the numbers.
void send_ticket(const CallReply& call, const std::string& ticket, std::size_t width) {
  auto value = GObjectRef<JSCValue>::adopt(jsc_value_new_object(call.js, nullptr, nullptr));
  auto text = GObjectRef<JSCValue>::adopt(jsc_value_new_string(call.js, ticket.c_str()));
  jsc_value_object_set_property(value.get(), "take", text.get());
  if (width > 0) {
    auto rows = GObjectRef<JSCValue>::adopt(jsc_value_new_number(call.js, double(width)));
    jsc_value_object_set_property(value.get(), "rows", rows.get());
  }
  webkit_script_message_reply_return_value(call.reply, value.get());
}

// A large reply on its way to the page extension; answered once the extension holds it, or the
// usual way if it does not.
struct SharedFlight {
  std::string label;
  std::uint64_t serial;
  AnswerOrder::Slot slot;
  CallReplyRef call;
  std::string ticket;
  // What the usual way sends: the text, or the rows it is written from.
  std::string payload;
  std::optional<FloatRows> rows;
};

void on_shared_reply_sent(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<SharedFlight> flight(static_cast<SharedFlight*>(data));
  GError* error = nullptr;
  WebKitUserMessage* answer =
      webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
  const char* name = answer ? webkit_user_message_get_name(answer) : nullptr;
  const bool held = g_strcmp0(name, shared_reply_held) == 0;
  if (!held) {
    std::string why = error ? error->message : "no answer";
    if (g_strcmp0(name, shared_reply_refused) == 0) {
      GVariant* parameters = webkit_user_message_get_parameters(answer);
      if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(s)"))) {
        const char* text = nullptr;
        g_variant_get(parameters, "(&s)", &text);
        why = text;
      }
    }
    std::fprintf(stderr, "shared reply not taken (%s): sent in the reply itself\n", why.c_str());
  }
  if (answer) g_object_unref(answer);
  if (error) g_error_free(error);
  WebWindow* win = runtime().windows.find(flight->label, flight->serial);
  if (!win) return; // the page is gone, and with it whoever waited for the answer
  if (held) {
    const std::size_t width = flight->rows ? flight->rows->width : 0;
    win->order.finish(flight->slot, [call = flight->call, ticket = std::move(flight->ticket), width] {
      send_ticket(*call, ticket, width);
    });
  } else {
    std::string payload = flight->rows ? json_float_rows(*flight->rows) : std::move(flight->payload);
    win->order.finish(flight->slot, [call = flight->call, payload = std::move(payload)] {
      send_answer(*call, true, payload);
    });
  }
}

// Sends a large reply to the page extension as a sealed memory file of `size` bytes that
// `fill` writes; false (with `payload` and `rows` untouched) when the file cannot be made, so
// that the reply goes the usual way. `width` is 0 for the JSON text `payload`, else the row
// width of the numbers of `rows` in the file.
bool send_shared(WebWindow* win, const CallReplyRef& call, std::size_t size, std::size_t width,
                 const std::function<void(char*)>& fill, std::string& payload, FloatRows* rows) {
  auto file = make_sealed_file(size, fill);
  if (!file.ok()) {
    std::fprintf(stderr, "shared reply not made (%s): sent in the reply itself\n", file.error().c_str());
    return false;
  }
  GError* error = nullptr;
  auto fds = GObjectRef<GUnixFDList>::adopt(g_unix_fd_list_new());
  // The list keeps a duplicate; ours is closed when `file` goes.
  if (g_unix_fd_list_append(fds.get(), file.value().get(), &error) < 0) {
    std::fprintf(stderr, "shared reply not made (%s): sent in the reply itself\n", error->message);
    g_error_free(error);
    return false;
  }
  auto* flight =
      new SharedFlight{win->label,         win->serial, win->order.begin(), call, format_ticket(new_ticket()),
                       std::move(payload), std::nullopt};
  if (rows) flight->rows = std::move(*rows);
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
      shared_reply_message, g_variant_new("(stt)", flight->ticket.c_str(), guint64(size), guint64(width)),
      fds.get());
  webkit_web_view_send_message_to_page(win->view, message, nullptr, on_shared_reply_sent, flight);
  return true;
}

// Answers one page call on the main thread, in the order of the window's answers and events.
// `can_take`: the call came from a bridge that takes replies held by the page extension.
void answer_call(const std::string& label, std::uint64_t serial, CallReplyRef call, bool can_take, bool ok,
                 std::string payload) {
  WebWindow* win = runtime().windows.find(label, serial);
  if (!win) {
    send_answer(*call, ok, payload);
    return;
  }
  if (ok && can_take && payload.size() >= shared_reply_threshold && win->shared_replies) {
    const std::string_view text = payload;
    if (send_shared(
            win, call, text.size(), 0, [text](char* out) { std::memcpy(out, text.data(), text.size()); },
            payload, nullptr))
      return;
  }
  win->order.deliver(
      [call = std::move(call), ok, payload = std::move(payload)] { send_answer(*call, ok, payload); });
}

// A reply of rows of numbers: to a bridge that can take it, as the numbers that its JSON text
// reads as; else as that text.
void answer_rows(const std::string& label, std::uint64_t serial, CallReplyRef call, bool can_take,
                 FloatRows rows) {
  WebWindow* win = runtime().windows.find(label, serial);
  const std::size_t size = rows.values.size() * sizeof(double);
  if (win && can_take && win->shared_replies && size >= shared_rows_threshold && rows.width > 0) {
    const std::span<const float> values = rows.values;
    std::string no_text;
    if (send_shared(
            win, call, size, rows.width,
            [values](char* out) { json_floats_read_back(values, reinterpret_cast<double*>(out)); }, no_text,
            &rows))
      return;
  }
  answer_call(label, serial, std::move(call), can_take, true, json_float_rows(rows));
}

// One page call over the script message channel: {"cmd": name, "args": {...}} as JSON text,
// with "canTake": true from a bridge that takes replies held by the page extension.
gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* win = static_cast<WebWindow*>(data);
  webkit_script_message_reply_ref(reply);
  // The answer is made in the message's own context.
  auto call = std::make_shared<CallReply>(reply, JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))));
  auto can_take = std::make_shared<bool>(false);
  auto on_main = [](std::function<void()> answer) {
    if (g_main_context_is_owner(g_main_context_default())) return answer();
    g_main_context_invoke(
        nullptr,
        [](gpointer p) -> gboolean {
          std::unique_ptr<std::function<void()>> answer(static_cast<std::function<void()>*>(p));
          (*answer)();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(answer)));
  };
  Responder responder(
      [call, can_take, on_main, label = win->label, serial = win->serial](bool ok, std::string payload) {
        on_main([=, payload = std::move(payload)]() mutable {
          answer_call(label, serial, call, *can_take, ok, std::move(payload));
        });
      },
      [call, can_take, on_main, label = win->label, serial = win->serial](FloatRows rows) {
        on_main([=, rows = std::move(rows)]() mutable {
          answer_rows(label, serial, call, *can_take, std::move(rows));
        });
      });
  if (!jsc_value_is_string(message)) {
    responder.reject("A call must be a JSON text");
    return TRUE;
  }
  // A call too large is refused by its length before its text is copied out of the page's
  // engine: a UTF-8 text has at least as many bytes as the UTF-16 units of the page's string.
  auto length = GObjectRef<JSCValue>::adopt(jsc_value_object_get_property(message, "length"));
  if (length && jsc_value_is_number(length.get()) &&
      jsc_value_to_double(length.get()) > double(max_call_bytes)) {
    responder.reject(call_size_refusal(std::size_t(jsc_value_to_double(length.get()))));
    return TRUE;
  }
  gsize size = 0;
  GBytes* bytes = jsc_value_to_string_as_bytes(message);
  const auto* chars = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  const std::string_view text(chars ? chars : "", size);
  if (auto refusal = call_text_refusal(text); !refusal.empty()) {
    g_bytes_unref(bytes);
    responder.reject(std::move(refusal));
    return TRUE;
  }
  auto body = nlohmann::json::parse(text, nullptr, false);
  g_bytes_unref(bytes);
  if (body.is_discarded() || !body.is_object() || !body.contains("cmd") || !body["cmd"].is_string()) {
    responder.reject("A call must name its command");
    return TRUE;
  }
  // A flag of another type counts as absent (value() would throw for it).
  auto flag = [&body](const char* key) {
    auto it = body.find(key);
    return it != body.end() && it->is_boolean() && it->get<bool>();
  };
  *can_take = flag("canTake");
  CallOrigin origin{win->label, is_app_address(webkit_web_view_get_uri(win->view))};
  InvokeArgs args =
      body.contains("args") ? InvokeArgs::json(std::move(body["args"])) : InvokeArgs::json(nullptr);
  if (flag("bytes")) args = InvokeArgs::bytes();
  runtime().app->invoke(origin, body["cmd"].get<std::string>(), std::move(args), std::move(responder));
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* win = static_cast<WebWindow*>(data);
  // A new page starts without listeners: the old page's subscriptions end with it.
  if (event == WEBKIT_LOAD_COMMITTED) runtime().app->events().forget_window(win->label);
  if (event == WEBKIT_LOAD_FINISHED) win->reloading = false;
  if (event == WEBKIT_LOAD_FINISHED && runtime().startup_probe)
    webkit_web_view_evaluate_javascript(
        win->view,
        "(function f(){if(window.__kelvara&&window.__kelvara.invoke)window.__kelvara.invoke('refresh');"
        "else setTimeout(f,1);})()",
        -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

// The page extension tells whether the view's current page can take shared replies.
gboolean on_view_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
  if (g_strcmp0(webkit_user_message_get_name(message), page_channel_message) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) {
    gboolean can_take = FALSE;
    g_variant_get(parameters, "(b)", &can_take);
    static_cast<WebWindow*>(data)->shared_replies = can_take;
  }
  return TRUE;
}

// The page's web process ended under it (a crash, its memory limit): the user is told, and
// the page is loaded again in a new one, which reopens the project it had open. A page that
// ends again before its reload has loaded is left as it is, so that a page that cannot load
// does not go round and round.
void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* win = static_cast<WebWindow*>(data);
  // A new web process starts without the page that could take shared replies.
  win->shared_replies = false;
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

gboolean on_configure(GtkWidget*, GdkEvent*, gpointer data) {
  auto* win = static_cast<WebWindow*>(data);
  runtime().app->events().emit_to(win->label, "kelvara://resize", "null");
  return FALSE;
}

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
  return events.emit_to(win->label, close_requested_event, "null").empty();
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
  g_idle_add(
      [](gpointer p) -> gboolean {
        delete static_cast<WebWindow*>(p);
        return G_SOURCE_REMOVE;
      },
      owned.release());
  // Closing the last window ends the event loop, and with it the process.
  if (runtime().windows.all().empty()) gtk_main_quit();
}

std::string app_url(const std::string& url) {
  std::string path = url;
  if (path == "index.html") path = "/"; // the root address serves the page shell
  if (path.empty() || path.front() != '/') path = "/" + path;
  return std::string(app_origin) + path;
}

} // namespace

WebWindow* Windows::find(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

WebWindow* Windows::find(const std::string& label, std::uint64_t serial) {
  WebWindow* win = find(label);
  return win && win->serial == serial ? win : nullptr;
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
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "kelvara", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::kelvara", G_CALLBACK(on_script_message),
                   win.get());

  win->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", rt.context,
                                           "user-content-manager", content, "is-controlled-by-automation",
                                           rt.automation ? TRUE : FALSE, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(win->view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  g_signal_connect(win->view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
  g_signal_connect(win->view, "load-changed", G_CALLBACK(on_load_changed), win.get());
  g_signal_connect(win->view, "button-press-event", G_CALLBACK(on_button_press), win.get());
  g_signal_connect(win->view, "user-message-received", G_CALLBACK(on_view_message), win.get());
  g_signal_connect(win->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), win.get());

  win->window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(win->window, config.title.c_str());
  gtk_window_set_default_size(win->window, config.width, config.height);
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
  }
  if (config.min_width > 0 || config.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(win->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  // Without a system frame, the window's edges are its own to resize from.
  GtkWidget* held = GTK_WIDGET(win->view);
  if (!config.decorations && config.resizable) held = with_resize_borders(*win, held);
  gtk_container_add(GTK_CONTAINER(win->window), held);
  g_signal_connect(win->window, "configure-event", G_CALLBACK(on_configure), win.get());
  g_signal_connect(win->window, "destroy", G_CALLBACK(on_destroy), win.get());
  g_signal_connect(win->window, "delete-event", G_CALLBACK(on_delete), win.get());
  if (config.maximized) gtk_window_maximize(win->window);

  webkit_web_view_load_uri(win->view, app_url(config.url).c_str());
  if (config.visible) gtk_widget_show_all(GTK_WIDGET(win->window));
  if (config.focus) gtk_window_present(win->window);
  auto* raw = win.get();
  windows_.emplace(config.label, std::move(win));
  return raw;
}

std::string deliver_to_page(const std::string& label, const std::string& script) {
  WebWindow* win = runtime().windows.find(label);
  if (!win) return "no window " + label;
  // After the answers given before it, like every message to the page.
  win->order.deliver([view = win->view, script] {
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  });
  return {};
}

GtkWindow* caller_window(const CallOrigin& origin) {
  WebWindow* win = runtime().windows.find(origin.window_label);
  return win ? win->window : nullptr;
}

namespace {

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer) {
  // The driver takes over the main window's page.
  if (WebWindow* main = runtime().windows.find("main")) return main->view;
  return nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "kelvara");
  webkit_application_info_set_version(info, 0, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), nullptr);
}

class GtkPlatform final : public Platform {
public:
  Desktop& desktop() override { return gtk::desktop(); }

  std::string prepare(App& app) override {
    auto& rt = runtime();
    rt.app = &app;
    g_set_prgname("kelvara");
    if (!gtk_init_check(nullptr, nullptr)) return "cannot open the display";
    rt.automation = has_argument("--automation");
    rt.startup_probe = std::getenv("KELVARA_STARTUP_PROBE") != nullptr;
    rt.context = webkit_web_context_get_default();
    webkit_web_context_register_uri_scheme(rt.context, app_scheme, serve_request, nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(rt.context);
    webkit_security_manager_register_uri_scheme_as_secure(security, app_scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app_scheme);
    // Large replies reach the pages through the page extension beside the executable; without
    // it they go in the script message replies, as every small one does.
    const std::string extension_dir = executable_dir() + "/page-extension";
    if (g_file_test((extension_dir + "/kelvara-page.so").c_str(), G_FILE_TEST_IS_REGULAR)) {
      webkit_web_context_set_web_extensions_directory(rt.context, extension_dir.c_str());
      webkit_web_context_set_web_extensions_initialization_user_data(rt.context,
                                                                     g_variant_new_string(app_origin));
    }
    if (rt.automation) {
      webkit_web_context_set_automation_allowed(rt.context, TRUE);
      g_signal_connect(rt.context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
    }
    const auto& png = app.context().window_icon_png;
    if (!png.empty()) {
      auto loader = GObjectRef<GdkPixbufLoader>::adopt(gdk_pixbuf_loader_new());
      if (gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(png.data()), png.size(),
                                  nullptr) &&
          gdk_pixbuf_loader_close(loader.get(), nullptr))
        rt.icon = GDK_PIXBUF(g_object_ref(gdk_pixbuf_loader_get_pixbuf(loader.get())));
    }
    app.events().set_deliver(
        [](const std::string& label, std::string_view event, const std::string& payload) {
          return deliver_to_page(label, "window.__kelvara&&window.__kelvara.event(" + json_text(event) + "," +
                                            payload + ")");
        });
    app.add_core_service(make_path_service(desktop()));
    app.add_core_service(make_window_service(desktop(), app.context().config.identifier));
    app.add_core_service(make_webview_service(desktop()));
    return {};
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
    end_children();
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
