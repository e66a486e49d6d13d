// The "app" service: the application's name, version and identifier from its configuration, and
// the mark by which another copy of the program tells whether this one still runs.

#include <cstdint>
#include <memory>

#include "base/json_writer.h"
#include "shell/core/instance.h"
#include "shell/core/services/service.h"
#include "shell/core/services/services.h"

namespace kv::shell {

namespace {

// Answers four operations with one JSON string each and two about the running instance with their
// own JSON; returning false leaves any other operation unhandled.
class AppInfoService final : public Service {
public:
  AppInfoService() : Service("app") {}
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
    else if (call.operation == "instance") {
      const auto mark = own_instance();
      // The answer is built by hand as {"pid":n,"started":text}, with the started text written as
      // a JSON string.
      std::string json = "{\"pid\":";
      write_json_u64(json, static_cast<std::uint64_t>(mark.pid));
      json += ",\"started\":";
      write_json_string(json, mark.started);
      call.responder.resolve(json + "}");
      return true;
    } else if (call.operation == "instance_running") {
      const auto pid = call.args.find("pid");
      auto started = text_arg(call.args, "started");
      // A missing or non-integer pid, or no started text, rejects the call; a rejected call still
      // counts as handled.
      if (pid == call.args.end() || !pid->is_number_integer() || !started)
        return call.responder.reject("pid and started missing"), true;
      const bool running = instance_running(InstanceMark{pid->get<long>(), std::move(*started)});
      call.responder.resolve(running ? "true" : "false");
      return true;
    } else
      return false;
    // Only the four text operations reach this point, each sending its value as a JSON string.
    call.responder.resolve(json_text(text));
    return true;
  }
};

} // namespace

std::unique_ptr<Plugin> make_app_info_service() {
  return std::make_unique<AppInfoService>();
}

} // namespace kv::shell
