// The "path" service: the well-known folders.

#include <memory>

#include "base/json_writer.h"
#include "shell/core/process.h"
#include "shell/core/services/service.h"
#include "shell/core/services/services.h"

namespace kv::shell {

namespace {

class PathService final : public DesktopService {
public:
  explicit PathService(Desktop& desktop) : DesktopService("path", desktop) {}
  // Only resolve_directory is claimed; any other operation returns false and stays unhandled here.
  bool handle(PluginCall& call) override {
    if (call.operation != "resolve_directory") return false;
    // A missing directory gives an empty name, which matches no branch and falls to the
    // unknown-folder rejection.
    const std::string which = call.args.value("directory", std::string());
    std::string folder;
    // Four names map to the Desktop's known folders; resource alone uses the executable's own
    // folder.
    if (which == "document")
      folder = desktop_.known_folder_impl(Desktop::KnownFolder::Documents);
    else if (which == "resource")
      folder = executable_dir();
    else if (which == "home")
      folder = desktop_.known_folder_impl(Desktop::KnownFolder::Home);
    else if (which == "app_data")
      folder = desktop_.known_folder_impl(Desktop::KnownFolder::AppData);
    else if (which == "temp")
      folder = desktop_.known_folder_impl(Desktop::KnownFolder::Temp);
    else
      return call.responder.reject("unknown folder: " + which), true;
    // The folder goes through json_text, so the page receives it as a JSON string.
    call.responder.resolve(json_text(folder));
    return true;
  }
};

} // namespace

std::unique_ptr<Plugin> make_path_service(Desktop& desktop) {
  return std::make_unique<PathService>(desktop);
}

} // namespace kv::shell
