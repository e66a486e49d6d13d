/*
 * Runs the application's plugins and routes each page call. Plugins are initialised and ended in
 * the order they were added. A call from outside the application is refused first. A
 * "plugin:<service>|<operation>" name goes to that plugin after its permission check and is
 * answered within `invoke`. Any other name goes to the command handler, through the runner when
 * one is set. Builder collects the plugins, handler and hook and moves them into the App it
 * builds.
 */
#include "shell/core/shell.h"

#include "base/text.h"

namespace kv::shell {

App::App(AppContext context, CommandHandler handler, SetupHook setup,
         std::vector<std::unique_ptr<Plugin>> plugins)
    : context_(std::move(context)), handler_(std::move(handler)), setup_(std::move(setup)),
      plugins_(std::move(plugins)) {}

Result<> App::initialise() {
  // The first plugin that fails stops the loop, so the plugins after it are never initialised.
  for (auto& p : plugins_)
    if (auto started = p->init(*this); !started.ok())
      return Failure{std::string(p->name()) + ": " + started.error()};
  return Done{};
}

void App::end() {
  for (auto& p : plugins_)
    p->end();
}

bool App::run_setup() {
  // Having no hook counts as success.
  if (!setup_) return true;
  auto handle = this->handle();
  return setup_(handle);
}

Plugin* App::find_plugin(std::string_view name) {
  for (auto& p : plugins_)
    if (p->name() == name) return p.get();
  return nullptr;
}

bool split_plugin_command(std::string_view command, std::string& service, std::string& operation) {
  constexpr std::string_view prefix = "plugin:";
  if (!command.starts_with(prefix)) return false;
  command.remove_prefix(prefix.size());
  const auto bar = command.find('|');
  // Refuses an empty service or operation, as in "plugin:|x" or "plugin:x|". For "plugin:fs|read",
  // bar is 2, so service is "fs" and operation is "read". Only the first bar splits, so any later
  // '|' stays in the operation.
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
    // Byte arguments, or a value that is not an object, leave the args as an empty object.
    if (!args.is_bytes && args.value.is_object()) call.args = std::move(args.value);
    try {
      if (!plugin->handle(call)) call.responder.reject(command_not_found(command));
    } catch (const std::exception& e) {
      call.responder.reject(e.what());
    }
    // However `handle` ended, a call still unanswered by now is rejected here.
    if (!call.responder.answered()) call.responder.reject(std::string(command) + " gave no answer");
    return;
  }
  // Held by a shared pointer: a runner's task is copied, a responder cannot be.
  auto call = std::make_shared<Invocation>(
      Invocation{std::string(command), std::move(args), handle(), std::move(responder)});
  // The task holds `this`, so the App must outlive every task given to the runner.
  auto task = [this, call] {
    bool handled = false;
    if (handler_) handled = handler_(*call);
    if (!handled) call->responder.reject(command_not_found(call->command));
  };
  if (command_runner_)
    command_runner_(std::move(task));
  else
    task();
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

} // namespace kv::shell
