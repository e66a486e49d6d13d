// The "window" service: operations on the calling window, or on the window named by "label".

#include <algorithm>
#include <array>
#include <memory>
#include <utility>

#include "base/json_writer.h"
#include "shell/core/launcher_entry.h"
#include "shell/core/services/service.h"
#include "shell/core/services/services.h"
#include "shell/core/services/window_args.h"

namespace kv::shell {

namespace {

std::string bool_json(bool b) {
  return b ? "true" : "false";
}

using WindowAction = Desktop::WindowAction;
// Operations that only act on the window and answer null; find_row matches the operation name
// exactly.
constexpr std::array<std::pair<std::string_view, WindowAction>, 6> window_actions{{
    {"minimize", WindowAction::Minimize},
    {"maximize", WindowAction::Maximize},
    {"unmaximize", WindowAction::Unmaximize},
    {"toggle_maximize", WindowAction::ToggleMaximize},
    {"set_focus", WindowAction::Focus},
    {"start_dragging", WindowAction::StartDragging},
}};

using WindowQuery = std::string (*)(const Desktop::WindowState&);
// Each query renders one field of the window state as JSON text; scale_factor goes through
// std::to_string, so 1.5 is sent as 1.500000.
constexpr std::array<std::pair<std::string_view, WindowQuery>, 11> window_queries{{
    {"is_maximized", [](const Desktop::WindowState& s) { return bool_json(s.maximized); }},
    {"is_minimized", [](const Desktop::WindowState& s) { return bool_json(s.minimized); }},
    {"is_fullscreen", [](const Desktop::WindowState& s) { return bool_json(s.fullscreen); }},
    {"is_focused", [](const Desktop::WindowState& s) { return bool_json(s.focused); }},
    {"is_decorated", [](const Desktop::WindowState& s) { return bool_json(s.decorated); }},
    {"is_resizable", [](const Desktop::WindowState& s) { return bool_json(s.resizable); }},
    {"is_visible", [](const Desktop::WindowState& s) { return bool_json(s.visible); }},
    {"title", [](const Desktop::WindowState& s) { return json_text(s.title); }},
    {"scale_factor", [](const Desktop::WindowState& s) { return std::to_string(s.scale_factor); }},
    {"inner_size",
     [](const Desktop::WindowState& s) {
       return nlohmann::json{{"width", s.width}, {"height", s.height}}.dump();
     }},
    {"outer_size",
     [](const Desktop::WindowState& s) {
       return nlohmann::json{{"width", s.width}, {"height", s.height}}.dump();
     }},
}};

// A linear search by name that gives table.end() when no row matches.
template <typename Table> auto find_row(const Table& table, std::string_view name) {
  return std::find_if(table.begin(), table.end(), [&](const auto& row) { return row.first == name; });
}

class WindowService final : public DesktopService {
public:
  explicit WindowService(Desktop& desktop) : DesktopService("window", desktop) {}
  // Checks run in this order: list, then the target window, then the two tables, then the named
  // operations. Because the window check comes first, any operation is rejected when its window is
  // missing, even one no branch knows, instead of being returned as not handled.
  bool handle(PluginCall& call) override {
    const auto& op = call.operation;
    if (op == "list") return call.responder.resolve(labels_json(desktop_)), true;
    // Without a text label, the caller's own window is meant.
    const std::string label = text_arg(call.args, "label").value_or(call.origin.window_label);
    if (!desktop_.has_window_impl(label)) return call.responder.reject("window not found: " + label), true;
    if (auto action = find_row(window_actions, op); action != window_actions.end()) {
      desktop_.window_action_impl(label, action->second);
    } else if (auto query = find_row(window_queries, op); query != window_queries.end()) {
      // A query answers with its own value and skips the shared null answer below.
      return call.responder.resolve(query->second(desktop_.window_state_impl(label))), true;
    } else if (op == "set_theme") {
      const std::string scheme = text_arg(call.args, "scheme").value_or("");
      // Anything but exactly dark or light is rejected, including a missing scheme.
      if (scheme != "dark" && scheme != "light")
        return call.responder.reject("scheme must be \"dark\" or \"light\""), true;
      desktop_.set_color_scheme_impl(label, scheme == "dark");
    } else if (op == "close") {
      // Answered first: the window goes once the page's call has returned.
      call.responder.resolve("null");
      desktop_.window_action_impl(label, WindowAction::Close);
      return true;
    } else if (op == "set_size") {
      // Absent sides fall back to 800 by 600; a width error is reported before a height error.
      const auto width = window_side(call.args, "width", 800);
      const auto height = window_side(call.args, "height", 600);
      if (!width.ok()) return call.responder.reject(width.error()), true;
      if (!height.ok()) return call.responder.reject(height.error()), true;
      desktop_.set_window_size_impl(label, width.value(), height.value());
    } else if (op == "set_progress") {
      // The application's own identifier names its launcher entry.
      desktop_.set_progress_impl(
          launcher_update(app_->context().config.identifier, call.args.value("fraction", nlohmann::json())));
    } else {
      // Returning false reports the operation as not handled by this service.
      return false;
    }
    // This is the shared null answer for the actions, set_theme, set_size and set_progress.
    call.responder.resolve("null");
    return true;
  }
};

} // namespace

std::unique_ptr<Plugin> make_window_service(Desktop& desktop) {
  return std::make_unique<WindowService>(desktop);
}

} // namespace kv::shell
