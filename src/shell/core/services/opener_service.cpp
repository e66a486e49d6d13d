// The "opener" service: a folder within the scope shown in the system's file manager.

#include <memory>

#include "base/native_path.h"
#include "shell/core/capability.h"
#include "shell/core/services/service.h"
#include "shell/core/services/services.h"

namespace kv::shell {

namespace {

class OpenerService final : public DesktopService {
public:
  explicit OpenerService(Desktop& desktop) : DesktopService("opener", desktop) {}
  bool handle(PluginCall& call) override {
    if (call.operation != "open_path") return false;
    auto path = text_arg(call.args, "path");
    if (!path) return call.responder.reject("path missing"), true;
    if (auto allowed = check_path(app_->context().capability.opener, *path); !allowed.ok())
      return call.responder.reject(allowed.error()), true;
    const std::string native = native_path(*path);
    // Only folders are shown: a file or a program handed over here is never opened or run.
    if (!desktop_.is_folder_impl(native)) return call.responder.reject("Not a folder: " + *path), true;
    if (auto shown = desktop_.show_folder_impl(native); !shown.ok())
      return call.responder.reject(failure_text(shown.error(), "cannot show the folder")), true;
    call.responder.resolve("null");
    return true;
  }
};

} // namespace

std::unique_ptr<Plugin> make_opener_service(Desktop& desktop) {
  return std::make_unique<OpenerService>(desktop);
}

} // namespace kv::shell
