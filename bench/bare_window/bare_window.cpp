// Reference for the start-up benchmark: the least a WebKitGTK program does to show one static
// page and answer one message from it. Exits once the page's first message is answered, or with
// --stay keeps showing the page, for the memory benchmark to measure its web process.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>

#include "shell/core/painting.h"

namespace {

bool stay = false;

constexpr const char* page =
    "<!doctype html><html><head><meta charset=utf-8><title>bare</title></head><body><h1>Bare</h1>"
    "<script>window.webkit.messageHandlers.bare.postMessage('ping').then(function(){});</script>"
    "</body></html>";

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), "pong");
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  if (!stay) gtk_main_quit();
  return TRUE;
}

} // namespace

int main(int argc, char** argv) {
  // Painted the way the program paints on this machine, so that it stays a floor for it.
  const kv::shell::PaintingChoice painting = kv::shell::choose_painting(kv::shell::read_painting_facts());
  if (painting.set_cpu_rendering) setenv(kv::shell::cpu_rendering_variable, "1", 0);
  gtk_init(&argc, &argv);
  stay = argc > 1 && g_strcmp0(argv[1], "--stay") == 0;
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_message), nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  webkit_settings_set_enable_2d_canvas_acceleration(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                    !painting.canvas_on_cpu);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page, "file:///bare/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
