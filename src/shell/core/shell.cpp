#include "shell/core/shell.h"

#include "base/json_writer.h"
#include "base/text.h"

namespace kv::shell {

App::App(AppContext context, CommandHandler handler, SetupHook setup,
         std::vector<std::unique_ptr<Plugin>> plugins)
    : context_(std::move(context)), handler_(std::move(handler)), setup_(std::move(setup)),
      plugins_(std::move(plugins)) {
  core_services_.push_back(make_event_service());
  core_services_.push_back(make_app_info_service());
}

void App::add_core_service(std::unique_ptr<Plugin> service) {
  core_services_.push_back(std::move(service));
}

std::string App::initialise() {
  static const nlohmann::json no_settings = nlohmann::json::object();
  for (auto* list : {&core_services_, &plugins_}) {
    for (auto& p : *list) {
      if (auto error = p->init(*this, no_settings); !error.empty())
        return std::string(p->name()) + ": " + error;
    }
  }
  return {};
}

bool App::run_setup() {
  if (!setup_) return true;
  auto handle = this->handle();
  return setup_(handle);
}

Plugin* App::find_plugin(std::string_view name) {
  for (auto* list : {&core_services_, &plugins_})
    for (auto& p : *list)
      if (p->name() == name) return p.get();
  return nullptr;
}

bool split_plugin_command(std::string_view command, std::string& service, std::string& operation) {
  constexpr std::string_view prefix = "plugin:";
  if (!command.starts_with(prefix)) return false;
  command.remove_prefix(prefix.size());
  const auto bar = command.find('|');
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == command.size()) return false;
  service = std::string(command.substr(0, bar));
  operation = std::string(command.substr(bar + 1));
  return true;
}

void App::invoke(const CallOrigin& origin, std::string_view command, InvokeArgs args, Responder responder) {
  if (auto accepted = check_origin(context_.capability, origin); !accepted.ok()) {
    responder.reject(accepted.error());
    return;
  }
  std::string service, operation;
  if (split_plugin_command(command, service, operation)) {
    Plugin* plugin = find_plugin(service);
    if (!plugin) {
      responder.reject("plugin " + shown_text(service) + " not found");
      return;
    }
    if (auto granted = check_permission(context_.capability, origin, service, operation); !granted.ok()) {
      responder.reject(granted.error());
      return;
    }
    PluginCall call{operation, nlohmann::json::object(), origin, std::move(responder)};
    if (!args.is_bytes && args.value.is_object()) call.args = std::move(args.value);
    try {
      if (!plugin->handle(call)) call.responder.reject(command_not_found(command));
    } catch (const std::exception& e) {
      call.responder.reject(e.what());
    }
    if (!call.responder.answered()) call.responder.reject(std::string(command) + " gave no answer");
    return;
  }
  Invocation call{std::string(command), std::move(args), handle(), std::move(responder)};
  bool handled = false;
  if (handler_) handled = handler_(call);
  if (!handled) call.responder.reject(command_not_found(command));
}

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}
Builder& Builder::invoke_handler(CommandHandler handler) {
  handler_ = std::move(handler);
  return *this;
}
Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}
std::unique_ptr<App> Builder::build(AppContext context) {
  return std::make_unique<App>(std::move(context), std::move(handler_), std::move(setup_),
                               std::move(plugins_));
}

namespace {

class EventService final : public Plugin {
public:
  std::string_view name() const override { return "event"; }
  std::string init(App& app, const nlohmann::json&) override {
    app_ = &app;
    return {};
  }
  bool handle(PluginCall& call) override {
    auto& bus = app_->events();
    const auto& a = call.args;
    if (call.operation == "listen") {
      if (!a.contains("event") || !a["event"].is_string())
        return call.responder.reject("event name missing"), true;
      call.responder.resolve(
          std::to_string(bus.listen(call.origin.window_label, a["event"].get<std::string>())));
    } else if (call.operation == "unlisten") {
      if (!a.contains("id") || !a["id"].is_number_unsigned())
        return call.responder.reject("listener id missing"), true;
      bus.unlisten(call.origin.window_label, a["id"].get<std::uint64_t>());
      call.responder.resolve("null");
    } else if (call.operation == "emit" || call.operation == "emit_to") {
      if (!a.contains("event") || !a["event"].is_string())
        return call.responder.reject("event name missing"), true;
      const auto event = a["event"].get<std::string>();
      const auto payload = a.contains("payload") ? a["payload"].dump() : std::string("null");
      std::string error;
      if (call.operation == "emit") {
        error = bus.emit(event, payload);
      } else {
        if (!a.contains("target") || !a["target"].is_string())
          return call.responder.reject("target missing"), true;
        error = bus.emit_to(a["target"].get<std::string>(), event, payload);
      }
      if (error.empty())
        call.responder.resolve("null");
      else
        call.responder.reject(error);
    } else {
      return false;
    }
    return true;
  }

private:
  App* app_ = nullptr;
};

class AppInfoService final : public Plugin {
public:
  std::string_view name() const override { return "app"; }
  std::string init(App& app, const nlohmann::json&) override {
    app_ = &app;
    return {};
  }
  bool handle(PluginCall& call) override {
    const auto& config = app_->context().config;
    std::string text;
    if (call.operation == "version")
      text = config.version;
    else if (call.operation == "name")
      text = config.product_name;
    else if (call.operation == "identifier")
      text = config.identifier;
    else if (call.operation == "shell_version")
      text = "1.0.0";
    else
      return false;
    std::string json;
    write_json_string(json, text);
    call.responder.resolve(json);
    return true;
  }

private:
  App* app_ = nullptr;
};

} // namespace

std::unique_ptr<Plugin> make_event_service() {
  return std::make_unique<EventService>();
}
std::unique_ptr<Plugin> make_app_info_service() {
  return std::make_unique<AppInfoService>();
}

} // namespace kv::shell
