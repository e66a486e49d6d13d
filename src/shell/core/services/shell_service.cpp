// The "shell" service: the sidecar programs the scopes allow, started and ended for the pages,
// and addresses handed to the system browser.

#include <chrono>
#include <map>
#include <memory>
#include <string_view>

#include "base/json_writer.h"
#include "base/native_path.h"
#include "base/text.h"
#include "shell/core/capability.h"
#include "shell/core/output_lines.h"
#include "shell/core/process.h"
#include "shell/core/services/service.h"
#include "shell/core/services/services.h"

namespace kv::shell {

namespace {

class ShellService final : public DesktopService {
public:
  explicit ShellService(Desktop& desktop) : DesktopService("shell", desktop) {}
  bool handle(PluginCall& call) override {
    const auto& op = call.operation;
    if (op == "spawn") return spawn(call), true;
    if (op == "kill") {
      if (!call.args.contains("pid") || !call.args["pid"].is_number_integer())
        return call.responder.reject("pid missing"), true;
      // Only children this shell started can be killed.
      auto it = children_.find(std::to_string(call.args["pid"].get<long long>()));
      if (it == children_.end()) return call.responder.reject("no such child process"), true;
      desktop_.kill_child_impl(it->first);
      call.responder.resolve("null");
      return true;
    }
    if (op == "open") {
      auto url = text_arg(call.args, "url");
      if (!url) return call.responder.reject("address missing"), true;
      if (!url_allowed(app_->context().config.open_url_pattern, *url))
        return call.responder.reject("Address not allowed: " + *url), true;
      if (auto opened = desktop_.open_address_impl(*url); !opened.ok())
        return call.responder.reject(failure_text(opened.error(), "cannot open the address")), true;
      call.responder.resolve("null");
      return true;
    }
    return false;
  }

private:
  using Clock = std::chrono::steady_clock;
  static constexpr auto send_interval = std::chrono::milliseconds(100);

  struct Child {
    std::string window;
    std::string channel;
  };

  void spawn(PluginCall& call) {
    auto program = text_arg(call.args, "program");
    if (!program) return call.responder.reject("program missing");
    auto cwd = text_arg(call.args, "cwd");
    if (!cwd) return call.responder.reject("working directory missing");
    const std::string channel = text_arg(call.args, "channel").value_or("");
    const auto& ctx = app_->context();
    const nlohmann::json args = call.args.value("args", nlohmann::json());
    const auto relative = resolve_sidecar(ctx.capability, ctx.config.external_bin, *program, args);
    if (!relative.ok()) return call.responder.reject(relative.error());
    const std::string folder = native_path(*cwd);
    if (holds_nul(*cwd) || !desktop_.is_folder_impl(folder))
      return call.responder.reject("working directory not found: " + *cwd);

    const std::string window = call.origin.window_label;
    // The pages take only a child's error stream and its end. Its error lines go to the page a
    // read at a time, the last of them only: a child that floods its streams keeps the page's
    // calls waiting on nothing.
    auto errors = std::make_shared<ErrorTail>();
    Desktop::ChildListener listener;
    listener.line = [errors](const char* stream, std::string line) {
      if (std::string_view(stream) == "stderr") errors->add(std::move(line));
    };
    listener.read = [this, window, channel, errors,
                     last = std::make_shared<Clock::time_point>()](const char*) {
      // At most one script per send interval: the rest wait in the tail for the next read or the end.
      const auto now = Clock::now();
      if (errors->empty() || now - *last < send_interval) return;
      *last = now;
      send_errors(window, channel, *errors);
    };
    // The pid is known only once the child runs; the exit cannot come before that.
    auto pid_of_child = std::make_shared<std::string>();
    listener.exit = [this, pid_of_child, errors](int code) {
      auto it = children_.find(*pid_of_child);
      if (it == children_.end()) return;
      const Child child = it->second;
      children_.erase(it);
      send_errors(child.window, child.channel, *errors);
      tell_page(child.window, child.channel,
                nlohmann::json{{"event", "close"}, {"code", code}, {"signal", nullptr}});
    };
    auto started =
        desktop_.start_child_impl(executable_dir() + "/" + relative.value(), folder, std::move(listener));
    if (!started.ok())
      return call.responder.reject(failure_text(started.error(), "the program could not be started"));
    *pid_of_child = started.value();
    children_[started.value()] = Child{window, channel};
    call.responder.resolve(started.value());
  }

  // A page that has gone misses the message; the child runs on regardless.
  void tell_page(const std::string& window, const std::string& channel, const nlohmann::json& message) {
    desktop_.run_script_impl(window, "window.__kelvara&&window.__kelvara.child(" + json_text(channel) + "," +
                                         message.dump() + ")");
  }

  // The error lines held for a child, in one script; the first says how many were left out.
  void send_errors(const std::string& window, const std::string& channel, ErrorTail& errors) {
    if (errors.empty()) return;
    auto taken = errors.take();
    std::string script = "if(window.__kelvara){";
    const std::string to = "window.__kelvara.child(" + json_text(channel) + ",";
    for (std::size_t i = 0; i < taken.lines.size(); ++i) {
      nlohmann::json message{{"event", "stderr"}, {"line", std::move(taken.lines[i])}};
      if (i == 0 && taken.skipped > 0) message["skipped"] = taken.skipped;
      script += to + message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + ");";
    }
    desktop_.run_script_impl(window, script + "}");
  }

  std::map<std::string, Child> children_; // by pid text
};

} // namespace

std::unique_ptr<Plugin> make_shell_service(Desktop& desktop) {
  return std::make_unique<ShellService>(desktop);
}

} // namespace kv::shell
