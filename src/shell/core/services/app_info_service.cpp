// The "app" service: the application's name, version and identifier from its configuration.

#include <memory>

#include "base/json_writer.h"
#include "shell/core/services/service.h"
#include "shell/core/services/services.h"

namespace kv::shell {

namespace {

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
    else
      return false;
    call.responder.resolve(json_text(text));
    return true;
  }
};

} // namespace

std::unique_ptr<Plugin> make_app_info_service() {
  return std::make_unique<AppInfoService>();
}

} // namespace kv::shell
