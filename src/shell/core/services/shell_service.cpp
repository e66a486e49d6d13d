// The "shell" service: the sidecar programs the scopes allow, started and ended for the pages,
// and addresses handed to the system browser.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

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
      if (it == children_.end() || it->second.code)
        return call.responder.reject("no such child process"), true;
      desktop_.kill_child_impl(it->first);
      call.responder.resolve("null");
      return true;
    }
    if (op == "release") {
      // The page took the child's end: its record is no longer kept for a reload.
      const auto channel = text_arg(call.args, "channel");
      if (!channel) return call.responder.reject("channel missing"), true;
      for (auto it = children_.begin(); it != children_.end(); ++it)
        if (it->second.code && it->second.window == call.origin.window_label &&
            it->second.channel == *channel) {
          children_.erase(it);
          break;
        }
      call.responder.resolve("null");
      return true;
    }
    if (op == "adopt") return adopt(call), true;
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

  // A child is kept after its end, with its exit code, until its page has taken that end
  // ("release") or a page loaded anew in its window has adopted it: a page whose web process
  // died misses the end, and the page loaded in its place learns of its runs from these.
  struct Child {
    std::string window;
    std::string channel;
    std::string cwd;  // as the page gave it
    std::string note; // the page's own, handed back as given
    std::optional<int> code;
    bool adopted = false; // its page is gone: its end is for the adoption, not for a channel
  };

  // An adoption waits for the children it stopped, so that the page handles only ended runs.
  struct Adoption {
    std::string window;
    Responder responder;
  };

  // A page loaded in a window takes what the pages before it there started: the children
  // still running are stopped, and once all have ended their records are answered and dropped.
  void adopt(PluginCall& call) {
    const std::string& window = call.origin.window_label;
    bool waiting = false;
    for (auto& [pid, child] : children_) {
      if (child.window != window || child.adopted) continue;
      child.adopted = true;
      if (!child.code) {
        waiting = true;
        desktop_.kill_child_impl(pid);
      }
    }
    adoptions_.push_back(Adoption{window, std::move(call.responder)});
    if (!waiting) answer_adoptions(window);
  }

  // Answers the adoptions of `window` once none of its adopted children runs.
  void answer_adoptions(const std::string& window) {
    nlohmann::json records = nlohmann::json::array();
    for (const auto& [pid, child] : children_) {
      if (child.window != window || !child.adopted) continue;
      if (!child.code) return;
      records.push_back(
          {{"pid", std::stoll(pid)}, {"cwd", child.cwd}, {"note", child.note}, {"code", *child.code}});
    }
    std::erase_if(children_,
                  [&](const auto& entry) { return entry.second.window == window && entry.second.adopted; });
    std::vector<Adoption> answered;
    std::erase_if(adoptions_, [&](Adoption& adoption) {
      if (adoption.window != window) return false;
      answered.push_back(std::move(adoption));
      return true;
    });
    // The first asker takes the records; one asking at the same time gets none twice.
    for (std::size_t i = 0; i < answered.size(); ++i)
      answered[i].responder.resolve((i == 0 ? records : nlohmann::json::array())
                                        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }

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
    // The pid is known only once the child runs; the exit cannot come before that.
    auto pid_of_child = std::make_shared<std::string>();
    listener.read = [this, window, channel, errors, pid_of_child,
                     last = std::make_shared<Clock::time_point>()](const char*) {
      // An adopted child's lines have no page to go to: the page that took its channel is gone.
      if (auto it = children_.find(*pid_of_child); it != children_.end() && it->second.adopted) return;
      // At most one script per send interval: the rest wait in the tail for the next read or the end.
      const auto now = Clock::now();
      if (errors->empty() || now - *last < send_interval) return;
      *last = now;
      send_errors(window, channel, *errors);
    };
    listener.exit = [this, pid_of_child, errors](int code) {
      auto it = children_.find(*pid_of_child);
      if (it == children_.end() || it->second.code) return;
      it->second.code = code;
      const Child child = it->second;
      if (child.adopted) return answer_adoptions(child.window);
      send_errors(child.window, child.channel, *errors);
      tell_page(child.window, child.channel,
                nlohmann::json{{"event", "close"}, {"code", code}, {"signal", nullptr}});
    };
    auto started =
        desktop_.start_child_impl(executable_dir() + "/" + relative.value(), folder, std::move(listener));
    if (!started.ok())
      return call.responder.reject(failure_text(started.error(), "the program could not be started"));
    *pid_of_child = started.value();
    children_[started.value()] =
        Child{window, channel, *cwd, text_arg(call.args, "note").value_or(""), {}, false};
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
  std::vector<Adoption> adoptions_;
};

} // namespace

std::unique_ptr<Plugin> make_shell_service(Desktop& desktop) {
  return std::make_unique<ShellService>(desktop);
}

} // namespace kv::shell
