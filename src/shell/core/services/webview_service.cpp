// The "webview" service: windows of the application's own pages, made by the pages at run time.

#include <memory>

#include "base/text.h"
#include "shell/core/services/service.h"
#include "shell/core/services/services.h"
#include "shell/core/services/window_args.h"

namespace kv::shell {

namespace {

class WebviewService final : public DesktopService {
public:
  explicit WebviewService(Desktop& desktop) : DesktopService("webview", desktop) {}
  // list answers the window labels; every operation other than create_webview_window is left
  // unhandled.
  bool handle(PluginCall& call) override {
    if (call.operation == "list") return call.responder.resolve(labels_json(desktop_)), true;
    if (call.operation != "create_webview_window") return false;
    const auto& a = call.args;
    auto label = text_arg(a, "label");
    if (!label) return call.responder.reject("window label missing"), true;
    WindowConfig config;
    config.label = std::move(*label);
    config.url = a.value("url", std::string("/"));
    // Only the application's own pages open in its windows.
    if (config.url.find("://") != std::string::npos || config.url.starts_with("//"))
      return call.responder.reject("only the application's own pages can be opened"), true;
    // The title falls back to the label when no text title is given.
    config.title = shown_text(text_arg(a, "title").value_or(config.label));
    const auto width = window_side(a, "width", 800);
    const auto height = window_side(a, "height", 600);
    // Minimums default to 0 when absent, but a minimum that is given must still be 1 or more, so
    // minWidth 0 is rejected.
    const auto min_width = window_side(a, "minWidth", 0);
    const auto min_height = window_side(a, "minHeight", 0);
    // All four sides are read first and then checked in order, so only the first bad one is
    // reported: width, then height, then the minimums.
    for (const auto* side : {&width, &height, &min_width, &min_height})
      if (!side->ok()) return call.responder.reject(side->error()), true;
    config.width = width.value();
    config.height = height.value();
    config.min_width = min_width.value();
    config.min_height = min_height.value();
    // Windows are decorated and opaque unless the call says otherwise.
    config.decorations = a.value("decorations", true);
    config.transparent = a.value("transparent", false);
    // centerOver is used only when it is text; otherwise the config keeps its own default.
    if (auto over = text_arg(a, "centerOver")) config.center_over = std::move(*over);
    if (auto created = desktop_.create_window_impl(config); !created.ok())
      return call.responder.reject(created.error()), true;
    call.responder.resolve("null");
    return true;
  }
};

} // namespace

std::unique_ptr<Plugin> make_webview_service(Desktop& desktop) {
  return std::make_unique<WebviewService>(desktop);
}

} // namespace kv::shell
