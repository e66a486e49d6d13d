// Reference for the start-up benchmark: the least a WebKitGTK program does to show one static
// page and answer one message from it, with the program's web view settings. Exits once the
// page's first message is answered; started with KELVARA_STARTUP_PROBE set, it reports its first
// paint and first answer the program's way (the same page probe, the same launch clock) and
// exits once it has both. With --stay it keeps showing the page, for the memory benchmark to
// measure its web process; --stay --webgl shows a page that is one window-sized WebGL canvas
// instead (antialiased like the 3D set-up view, one lit triangle drawn once): what a GL context
// alone costs the web process.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/core/painting.h"
#include "shell/gtk/startup_probe_page.h"

namespace {

const gint64 process_start = g_get_real_time();
gint64 launched = 0;
bool stay = false;
bool probing = false;
bool answered = false;
bool painted = false;

constexpr const char* page =
    "<!doctype html><html><head><meta charset=utf-8><title>bare</title></head><body><h1>Bare</h1>"
    "<script>window.webkit.messageHandlers.bare.postMessage('ping').then(function(){});</script>"
    "</body></html>";

constexpr const char* webgl_page =
    R"(<!doctype html><html><head><meta charset=utf-8><title>bare</title></head>
<body style="margin:0"><canvas style="width:100vw;height:100vh;display:block"></canvas><script>
const canvas = document.querySelector('canvas');
canvas.width = innerWidth;
canvas.height = innerHeight;
const gl = canvas.getContext('webgl2', { antialias: true, alpha: true });
const shader = (type, text) => {
  const made = gl.createShader(type);
  gl.shaderSource(made, text);
  gl.compileShader(made);
  return made;
};
const program = gl.createProgram();
gl.attachShader(program, shader(gl.VERTEX_SHADER, `#version 300 es
in vec2 p; out vec2 v; void main() { v = p; gl_Position = vec4(p, 0, 1); }`));
gl.attachShader(program, shader(gl.FRAGMENT_SHADER, `#version 300 es
precision highp float; in vec2 v; out vec4 o;
void main() { float l = max(dot(normalize(vec3(v, 1.)), normalize(vec3(.3, .5, 1.))), 0.); o = vec4(vec3(.2, .4, .8) * l, 1); }`));
gl.linkProgram(program);
gl.useProgram(program);
gl.bindBuffer(gl.ARRAY_BUFFER, gl.createBuffer());
gl.bufferData(gl.ARRAY_BUFFER, new Float32Array([-1, -1, 1, -1, 0, 1]), gl.STATIC_DRAW);
gl.enableVertexAttribArray(0);
gl.vertexAttribPointer(0, 2, gl.FLOAT, false, 0, 0);
gl.clearColor(1, 1, 1, 1);
gl.clear(gl.COLOR_BUFFER_BIT);
gl.drawArrays(gl.TRIANGLES, 0, 3);
</script></body></html>)";

double ms_since_launch() {
  return double(g_get_real_time() - launched) / 1000.0;
}

void end_when_done() {
  if (stay || !answered || (probing && !painted)) return;
  gtk_main_quit();
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), "pong");
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  if (!answered && probing) std::printf("first answer after %.1f ms: ok\n", ms_since_launch());
  answered = true;
  end_when_done();
  return TRUE;
}

void on_painted(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer) {
  if (painted) return;
  painted = true;
  std::printf("first paint after %.1f ms\n", ms_since_launch());
  end_when_done();
}

} // namespace

int main(int argc, char** argv) {
  // Painted the way the program paints on this machine, so that it stays a floor for it.
  const kv::shell::PaintingChoice painting = kv::shell::apply_painting();
  gtk_init(&argc, &argv);
  stay = argc > 1 && g_strcmp0(argv[1], "--stay") == 0;
  const bool webgl = stay && argc > 2 && g_strcmp0(argv[2], "--webgl") == 0;
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
  g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_message), nullptr);
  if (const char* value = std::getenv("KELVARA_STARTUP_PROBE")) {
    probing = true;
    char* end = nullptr;
    const long long given = std::strtoll(value, &end, 10);
    launched = end != value && *end == '\0' && given > 0 ? gint64(given) : process_start;
    WebKitUserScript* script =
        webkit_user_script_new(kv::shell::gtk::startup_probe_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler(content,
                                                                kv::shell::gtk::startup_probe_handler);
    const std::string signal =
        std::string("script-message-received::") + kv::shell::gtk::startup_probe_handler;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_painted), nullptr);
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
  // The program's settings that bear on painting: no developer extras, canvases where the
  // program draws them, and a transparent window only where a compositor blends it.
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_2d_canvas_acceleration(settings, !painting.canvas_on_cpu);
  GdkScreen* screen = gtk_widget_get_screen(window);
  if (gdk_screen_is_composited(screen)) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &clear);
  }
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), webgl ? webgl_page : page, "file:///bare/");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
