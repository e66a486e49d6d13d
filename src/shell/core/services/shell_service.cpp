// The "shell" service: the sidecar programs the scopes allow, started and ended for the pages,
// and addresses handed to the system browser.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iterator>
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
      if (it == children_.end() || it->second.code || it->second.left)
        return call.responder.reject("no such child process"), true;
      desktop_.kill_child_impl(it->first);
      call.responder.resolve("null");
      return true;
    }
    if (op == "release") {
      // The page has handled the child's end: its record is no longer kept for a reload. A
      // page names the child by its channel, or an adopted one by its id.
      const auto channel = text_arg(call.args, "channel");
      const bool by_pid = call.args.contains("pid") && call.args["pid"].is_number_integer();
      if (!channel && !by_pid) return call.responder.reject("channel missing"), true;
      const std::string pid = by_pid ? std::to_string(call.args["pid"].get<long long>()) : "";
      for (auto it = children_.begin(); it != children_.end(); ++it)
        if ((it->second.code || it->second.left) && it->second.window == call.origin.window_label &&
            (by_pid ? it->first == pid && it->second.adopted : it->second.channel == *channel)) {
          forget(it);
          break;
        }
      call.responder.resolve("null");
      return true;
    }
    if (op == "adopt") return adopt(call), true;
    if (op == "follow") return follow(call), true;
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

  // The program ends the ordinary way. A failed or stopped run's end told to a page that has
  // not let go of it yet was told to a page closing with the program ("Stop and close"), which
  // handled it. A run that succeeded is kept until its page has let go of it: the next start
  // records it if no page did. So are the engines still running: ended with the program, their
  // runs are half-written, for the next start to handle.
  void end() override {
    for (auto it = children_.begin(); it != children_.end();) {
      const auto next = std::next(it);
      if (it->second.code && *it->second.code != 0 && !it->second.adopted && !it->second.left) forget(it);
      it = next;
    }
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
    bool adopted = false; // its page is gone: its end is for the page that follows it, not for a channel
    bool left = false;    // left by an earlier start of the program that died: its end is not known
    std::string record;   // its record in the data folder
  };

  // Each engine is written down in the program's data folder as it starts, and its record goes
  // once a page has handled its end: a program that dies (killed, a crash, a power cut) leaves
  // the records of its runs to its next start, which ends the engines still running and hands
  // the runs to the page.
  std::string records_folder() {
    return desktop_.known_folder_impl(Desktop::KnownFolder::AppData) + "/engines";
  }

  std::string write_record(const std::string& pid, const Child& child) {
    const auto start = desktop_.process_start_impl(pid);
    const std::string path = records_folder() + "/" + pid + "-" + std::to_string(start.value_or(0)) + ".json";
    const nlohmann::json record{{"pid", std::stoll(pid)},     {"group", std::stoll(pid)},
                                {"start", start.value_or(0)}, {"window", child.window},
                                {"cwd", child.cwd},           {"note", child.note}};
    auto made = desktop_.make_folder_impl(native_path(records_folder()), true);
    auto written =
        made.ok()
            ? desktop_.write_file_impl(native_path(path),
                                       record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace))
            : Result<>(Failure{made.error()});
    // The run goes on without it: only a crash of the program would miss it.
    if (!written.ok())
      std::fprintf(stderr, "kelvara: the record of engine %s: %s\n", pid.c_str(), written.error().c_str());
    return path;
  }

  void forget(std::map<std::string, Child>::iterator it) {
    if (!it->second.record.empty()) (void)desktop_.remove_impl(native_path(it->second.record), false);
    children_.erase(it);
  }

  // The runs an earlier start of the program left, taken once: an engine of them still running
  // is ended (only the very process that was started, told by its start time), and each is kept
  // as an ended run of unknown end for its window's page to adopt.
  void take_leftovers() {
    if (looked_for_leftovers_) return;
    looked_for_leftovers_ = true;
    auto entries = desktop_.read_folder_impl(native_path(records_folder()));
    if (!entries.ok()) return;
    for (const auto& entry : entries.value()) {
      if (!entry.is_file || !entry.name.ends_with(".json")) continue;
      const std::string path = records_folder() + "/" + entry.name;
      bool ours = false;
      for (const auto& [pid, child] : children_)
        ours = ours || child.record == path;
      if (ours) continue;
      auto text = desktop_.read_file_impl(native_path(path));
      const auto record = text.ok() ? nlohmann::json::parse(text.value(), nullptr, false) : nlohmann::json();
      const bool readable = record.is_object() && record.value("pid", 0LL) > 1 &&
                            record.value("start", nlohmann::json()).is_number_unsigned() &&
                            record.value("window", nlohmann::json()).is_string() &&
                            record.value("cwd", nlohmann::json()).is_string() &&
                            record.value("note", nlohmann::json()).is_string();
      if (!readable) {
        // Nothing could be done with it: not even its run is known.
        (void)desktop_.remove_impl(native_path(path), false);
        continue;
      }
      const std::string pid = std::to_string(record["pid"].get<long long>());
      // A child of this start has the same id: the record waits for the next start.
      if (children_.contains(pid)) continue;
      if (const auto start = record["start"].get<std::uint64_t>(); start != 0)
        desktop_.end_group_impl(pid, start);
      Child child{record["window"], "", record["cwd"], record["note"], {}, true, true, path};
      children_.emplace(pid, std::move(child));
    }
  }

  // A page loaded in a window takes what the pages before it there started: the ended ones
  // with their codes and the ones still running, which go on for the page to follow. Each is
  // kept until the page has handled its end, so that a page that dies meanwhile leaves it to
  // the next one.
  void adopt(PluginCall& call) {
    const std::string& window = call.origin.window_label;
    take_leftovers();
    nlohmann::json records = nlohmann::json::array();
    for (auto& [pid, child] : children_) {
      if (child.window != window) continue;
      // A child the gone page was still starting, or one a page before it adopted and did not
      // follow, is handed over too.
      child.adopted = true;
      nlohmann::json record{{"pid", std::stoll(pid)},
                            {"cwd", child.cwd},
                            {"note", child.note},
                            {"code", child.code ? nlohmann::json(*child.code) : nlohmann::json()}};
      if (child.left) record["left"] = true;
      records.push_back(std::move(record));
    }
    call.responder.resolve(records.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }

  // The page follows an adopted child on a channel of its own: its end goes there, as to the
  // page that started it. One that has ended meanwhile answers its code at once, and is kept
  // until its release.
  void follow(PluginCall& call) {
    if (!call.args.contains("pid") || !call.args["pid"].is_number_integer())
      return call.responder.reject("pid missing");
    const auto channel = text_arg(call.args, "channel");
    if (!channel) return call.responder.reject("channel missing");
    auto it = children_.find(std::to_string(call.args["pid"].get<long long>()));
    if (it == children_.end() || !it->second.adopted || it->second.left ||
        it->second.window != call.origin.window_label)
      return call.responder.reject("no such child process");
    if (const auto code = it->second.code)
      return call.responder.resolve(nlohmann::json{{"code", *code}}.dump());
    it->second.channel = *channel;
    it->second.adopted = false;
    call.responder.resolve(nlohmann::json{{"code", nullptr}}.dump());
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
      if (child.adopted) return;
      send_errors(child.window, child.channel, *errors);
      tell_page(child.window, child.channel,
                nlohmann::json{{"event", "close"}, {"code", code}, {"signal", nullptr}});
    };
    auto started =
        desktop_.start_child_impl(executable_dir() + "/" + relative.value(), folder, std::move(listener));
    if (!started.ok())
      return call.responder.reject(failure_text(started.error(), "the program could not be started"));
    *pid_of_child = started.value();
    Child child{window, channel, *cwd, text_arg(call.args, "note").value_or(""), {}, false, false, ""};
    child.record = write_record(started.value(), child);
    children_[started.value()] = std::move(child);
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
  bool looked_for_leftovers_ = false;
};

} // namespace

std::unique_ptr<Plugin> make_shell_service(Desktop& desktop) {
  return std::make_unique<ShellService>(desktop);
}

} // namespace kv::shell
