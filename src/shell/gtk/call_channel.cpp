// The call channel: a page's calls come in as script messages and each is answered once, in
// the order of the window's answers and events; a large answer goes to the page extension as a
// sealed memory file and the page takes it from there (the format is described in
// shell/core/reply/wire.h).

#include <cstdio>
#include <cstring>
#include <functional>
#include <gio/gunixfdlist.h>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "base/json_writer.h"
#include "shell/core/reply/sealed_file.h"
#include "shell/core/reply/wire.h"
#include "shell/gtk/gobject_ref.h"
#include "shell/gtk/gtk_shell.h"

namespace kv::shell::gtk {

namespace {

// One page call's way back: the script message reply and the context its value is made in,
// released once whichever way the answer went (or if it never could). The reply is answered at
// most once, and only while the document that made the call is the window's (`page`): WebKit
// frees what a reply holds when it is answered, so a second answer would free it again.
struct CallReply {
  WebKitScriptMessageReply* reply;
  JSCContext* js;
  AnswerOrder::Page page;
  bool answered = false;
  CallReply(WebKitScriptMessageReply* r, JSCContext* c, AnswerOrder::Page p) : reply(r), js(c), page(p) {}
  CallReply(const CallReply&) = delete;
  CallReply& operator=(const CallReply&) = delete;
  ~CallReply() {
    // A call dropped on a worker thread is released on the main thread, where WebKit lives.
    run_on_main([reply = reply, js = js] { release(reply, js); });
  }
  static void release(WebKitScriptMessageReply* reply, JSCContext* js) {
    g_object_unref(js);
    webkit_script_message_reply_unref(reply);
  }
  // Whether the answer may go now; true once.
  bool take_turn() {
    if (answered) {
      std::fprintf(stderr, "a call was answered twice: the second answer is dropped\n");
      return false;
    }
    answered = true;
    return true;
  }
};
using CallReplyRef = std::shared_ptr<CallReply>;

void send_answer(CallReply& call, bool ok, const std::string& payload) {
  if (!call.take_turn()) return;
  // A value as its JSON text, a rejection as {error: text} (see wire.h).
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
  probe_answered(ok, payload);
}

// The answer of a reply that the page extension holds (see wire.h); `width` 0 for a JSON text.
void send_ticket(CallReply& call, const std::string& ticket, std::size_t width) {
  if (!call.take_turn()) return;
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
  // Finished from the loop, never from within this callback: WebKit calls it also while it
  // tears down a web process that ended, and an answer given there would go to the page that
  // ended (the window hears of that only afterwards) through a connection half taken apart.
  auto finish = [flight = std::shared_ptr<SharedFlight>(std::move(flight)), held] {
    // A window or document that is gone drops the answer (see AnswerOrder): the call's reply is
    // released unanswered with the flight.
    WebWindow* win = runtime().windows.find(flight->label, flight->serial);
    if (!win) return;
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
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(finish)),
      [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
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
  auto* flight = new SharedFlight{
      win->label,         win->serial, win->order.begin(call->page), call, format_ticket(new_ticket()),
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
  // The window or the document that made the call is gone, and with it whoever waited for the
  // answer: the reply is released unanswered.
  if (!win || call->page != win->order.page()) return;
  if (ok && can_take && payload.size() >= shared_reply_threshold && win->shared_replies) {
    const std::string_view text = payload;
    if (send_shared(
            win, call, text.size(), 0, [text](char* out) { std::memcpy(out, text.data(), text.size()); },
            payload, nullptr))
      return;
  }
  const AnswerOrder::Page page = call->page;
  win->order.deliver(
      page, [call = std::move(call), ok, payload = std::move(payload)] { send_answer(*call, ok, payload); });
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

// One page call over the script message channel (see wire.h).
gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* win = static_cast<WebWindow*>(data);
  webkit_script_message_reply_ref(reply);
  // The answer is made in the message's own context.
  auto call = std::make_shared<CallReply>(reply, JSC_CONTEXT(g_object_ref(jsc_value_get_context(message))),
                                          win->order.page());
  auto can_take = std::make_shared<bool>(false);
  Responder responder(
      [call, can_take, label = win->label, serial = win->serial](bool ok, std::string payload) {
        run_on_main([=, payload = std::move(payload)]() mutable {
          answer_call(label, serial, call, *can_take, ok, std::move(payload));
        });
      },
      [call, can_take, label = win->label, serial = win->serial](FloatRows rows) {
        run_on_main([=, rows = std::move(rows)]() mutable {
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
  const auto* chars = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
  auto page_call = read_page_call(std::string_view(chars ? chars : "", chars ? size : 0));
  if (bytes) g_bytes_unref(bytes);
  if (!page_call.ok()) {
    responder.reject(page_call.error());
    return TRUE;
  }
  *can_take = page_call.value().can_take;
  CallOrigin origin{win->label, is_app_address(webkit_web_view_get_uri(win->view))};
  runtime().app->invoke(origin, page_call.value().command, std::move(page_call.value().args),
                        std::move(responder));
  return TRUE;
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

} // namespace

void open_call_channel(WebWindow& win, WebKitUserContentManager* content) {
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "kelvara", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::kelvara", G_CALLBACK(on_script_message),
                   &win);
  g_signal_connect(win.view, "user-message-received", G_CALLBACK(on_view_message), &win);
}

Result<> deliver_to_page(const std::string& label, const std::string& script) {
  WebWindow* win = runtime().windows.find(label);
  if (!win) return Failure{"no window " + label};
  // After the answers given before it, like every message to the page.
  win->order.deliver([view = win->view, script] {
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  });
  return Done{};
}

} // namespace kv::shell::gtk
