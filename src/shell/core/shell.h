#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "shell/core/app_handle.h"
#include "shell/core/capability.h"
#include "shell/core/context.h"
#include "shell/core/desktop.h"
#include "shell/core/events.h"
#include "shell/core/invoke.h"
#include "shell/core/managed_state.h"

namespace kv::shell {

class App;

// One call of a page to a shell service ("plugin:<service>|<operation>"), after the
// permission check.
struct PluginCall {
  std::string operation;
  nlohmann::json args; // always an object
  CallOrigin origin;
  Responder responder;
};

// A shell service the pages call by name. Built by its own initialiser, held in the order
// added, initialised in that order when the application is built (the shell's own are listed
// in shell/core/services/services.h).
class Plugin {
public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // Fails, saying why, when the plugin cannot run.
  virtual Result<> init(App& app) = 0;
  // Answers the call (now or later) and returns true; false for an operation it does not have.
  virtual bool handle(PluginCall& call) = 0;
  // Once, as the program ends the ordinary way, after its loop and before its children are ended.
  virtual void end() {}
};

using SetupHook = std::function<bool(AppHandle& app)>;

// The running application: the context, state table, event bus, services and handler.
class App {
public:
  App(AppContext context, CommandHandler handler, SetupHook setup,
      std::vector<std::unique_ptr<Plugin>> plugins);

  const AppContext& context() const { return context_; }
  ManagedState& state() { return state_; }
  EventBus& events() { return events_; }
  AppHandle handle() { return AppHandle{state_, events_}; }

  // Initialises every plugin, in order; the first failure ends it and is returned
  // ("<plugin>: <error>").
  Result<> initialise();
  // Calls the setup hook once; true when it succeeded.
  bool run_setup();
  // Tells every plugin, in order, that the program ends the ordinary way.
  void end();

  // One call of a page: the plugins after the permission check, every other name to the
  // command handler, answered with "Command <name> not found" when no one
  // knows it. Calls from outside the application's own pages and windows are refused.
  void invoke(const CallOrigin& origin, std::string_view command, InvokeArgs args, Responder responder);

  // Where the command handler runs: each call to it is one task given to the runner, in the
  // order the calls came. Without a runner it runs within `invoke`.
  using CommandRunner = std::function<void(std::function<void()> task)>;
  void set_command_runner(CommandRunner runner) { command_runner_ = std::move(runner); }

private:
  Plugin* find_plugin(std::string_view name);

  AppContext context_;
  CommandHandler handler_;
  SetupHook setup_;
  ManagedState state_;
  EventBus events_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandRunner command_runner_;
};

// Splits "plugin:<service>|<operation>"; false for any other name.
bool split_plugin_command(std::string_view command, std::string& service, std::string& operation);

// Collects what `run` hands to the shell.
class Builder {
public:
  Builder& plugin(std::unique_ptr<Plugin> plugin);
  Builder& invoke_handler(CommandHandler handler);
  Builder& setup(SetupHook hook);
  std::unique_ptr<App> build(AppContext context);

private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
  CommandHandler handler_;
  SetupHook setup_;
};

// The windowing system the shell runs on. The desktop adapter implements it; `run` builds the
// application through it.
class Platform {
public:
  virtual ~Platform() = default;
  // The platform calls behind the shell's services (see shell/core/services/services.h).
  virtual Desktop& desktop() = 0;
  // Opens the display and readies the web views.
  virtual Result<> prepare(App& app) = 0;
  // Runs the event loop: opens the configured windows, calls the setup hook, then delivers
  // events until the last window closes. Returns the loop's exit code.
  virtual int run(App& app) = 0;
};

// The platform of this build, defined by the desktop adapter.
Platform& platform();

} // namespace kv::shell
