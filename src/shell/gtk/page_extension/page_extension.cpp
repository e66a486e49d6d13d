// The program's extension of the web process: it takes a large reply from the shell as a sealed
// memory file, holds it for the page that made the call, and hands it to that page's bridge
// once when the bridge presents the reply's ticket: a JSON text as a string, rows of numbers as
// one Float64Array of them (the format is described in shell/core/reply/wire.h).
//
// Messages reach it only from the shell's own process. The page learns nothing it could not
// already ask for: a reply is held for one page, taken once, and dropped with the document.

#include <webkit2/webkit-web-extension.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "shell/core/reply/held_replies.h"
#include "shell/core/reply/sealed_file.h"
#include "shell/core/reply/wire.h"

namespace {

using kv::UniqueFd;
using kv::shell::SharedBytes;

std::string& app_origin() {
  static std::string origin;
  return origin;
}

// The held replies of every page.
kv::shell::HeldReplies& held() {
  static kv::shell::HeldReplies replies;
  return replies;
}

// The page's function: takes the reply held under `ticket` for this page, once. Undefined when
// there is none (taken already, dropped, or never held).
JSCValue* take_reply(const char* ticket_text, gpointer data) {
  const guint64 page = *static_cast<guint64*>(data);
  JSCContext* js = jsc_context_get_current();
  const auto ticket = kv::shell::parse_ticket(ticket_text ? ticket_text : "");
  if (!ticket) return jsc_value_new_undefined(js);
  // Taken out first: the mapping is gone when this call returns, whatever the page does next.
  const auto reply = held().take(page, *ticket);
  if (!reply) return jsc_value_new_undefined(js);
  const auto bytes = reply->bytes.view();
  JSCValue* value = nullptr;
  if (reply->width == 0) {
    GBytes* wrapped = g_bytes_new_static(bytes.data(), bytes.size());
    value = jsc_value_new_string_from_bytes(js, wrapped);
    g_bytes_unref(wrapped);
  } else {
    // A copy of the page's own, so that nothing of the mapping stays reachable.
    value = jsc_value_new_typed_array(js, JSC_TYPED_ARRAY_FLOAT64, bytes.size() / sizeof(double));
    void* data = jsc_value_typed_array_get_data(value, nullptr);
    if (!data || jsc_value_typed_array_get_size(value) != bytes.size()) {
      g_object_unref(value);
      return jsc_value_new_undefined(js);
    }
    std::memcpy(data, bytes.data(), bytes.size());
  }
  return value;
}

void send_to_view(WebKitWebPage* page, bool can_take) {
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(kv::shell::page_channel_message, g_variant_new("(b)", can_take)), nullptr,
      nullptr, nullptr);
}

// A new document in a page's main frame: what the old one did not take goes with it, and only
// the program's own pages get the function that takes replies.
void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  const guint64 id = webkit_web_page_get_id(page);
  held().drop(id);
  const char* uri = webkit_frame_get_uri(frame);
  const bool own_page = uri && kv::shell::within_origin(uri, app_origin());
  if (own_page) {
    JSCContext* js = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* global = jsc_context_get_global_object(js);
    auto* page_id = g_new(guint64, 1);
    *page_id = id;
    JSCValue* function = jsc_value_new_function(js, kv::shell::take_reply_function, G_CALLBACK(take_reply),
                                                page_id, g_free, JSC_TYPE_VALUE, 1, G_TYPE_STRING);
    // Neither writable nor configurable: a script of the page cannot put its own in its place.
    jsc_value_object_define_property_data(global, kv::shell::take_reply_function, JSCValuePropertyFlags(0),
                                          function);
    g_object_unref(function);
    g_object_unref(global);
    g_object_unref(js);
  }
  send_to_view(page, own_page);
}

void refuse(WebKitUserMessage* message, const std::string& why) {
  webkit_user_message_send_reply(
      message, webkit_user_message_new(kv::shell::shared_reply_refused, g_variant_new("(s)", why.c_str())));
}

gboolean on_user_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), kv::shell::shared_reply_message) != 0) return FALSE;
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(stt)"))) {
    refuse(message, "malformed message");
    return TRUE;
  }
  const char* ticket_text = nullptr;
  guint64 size = 0;
  guint64 width = 0;
  g_variant_get(parameters, "(&stt)", &ticket_text, &size, &width);
  const auto ticket = kv::shell::parse_ticket(ticket_text);
  GUnixFDList* fds = webkit_user_message_get_fd_list(message);
  if (!ticket || !fds || g_unix_fd_list_get_length(fds) != 1) {
    refuse(message, "malformed message");
    return TRUE;
  }
  // A duplicate of the message's descriptor, closed here on every path; the message closes
  // its own.
  UniqueFd fd(g_unix_fd_list_get(fds, 0, nullptr));
  if (fd.get() < 0) {
    refuse(message, "no file");
    return TRUE;
  }
  if (auto form = kv::shell::check_reply_form(size, width); !form.ok()) {
    refuse(message, form.error());
    return TRUE;
  }
  if (auto file = kv::shell::check_sealed_file(fd.get(), size); !file.ok()) {
    refuse(message, file.error());
    return TRUE;
  }
  auto bytes = SharedBytes::map(fd.get(), std::size_t(size));
  if (!bytes.ok()) {
    refuse(message, bytes.error());
    return TRUE;
  }
  kv::shell::HeldReplies::Reply reply{*ticket, std::move(bytes.value()), width};
  // Refused when the page holds too much already: the shell then sends it in the reply itself.
  if (!held().hold(webkit_web_page_get_id(page), reply)) {
    refuse(message, "the page holds " + std::to_string(held().bytes(webkit_web_page_get_id(page))) +
                        " bytes of replies it has not taken");
    return TRUE;
  }
  webkit_user_message_send_reply(message, webkit_user_message_new(kv::shell::shared_reply_held, nullptr));
  return TRUE;
}

void on_page_gone(gpointer id, GObject*) {
  held().drop(*static_cast<guint64*>(id));
  g_free(id);
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_user_message), nullptr);
  auto* id = g_new(guint64, 1);
  *id = webkit_web_page_get_id(page);
  g_object_weak_ref(G_OBJECT(page), on_page_gone, id);
}

} // namespace

// The shell names the origin of its own pages in the initialisation data.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               GVariant* data) {
  if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE_STRING)) return;
  app_origin() = g_variant_get_string(data, nullptr);
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
