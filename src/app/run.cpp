#include "app/run.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/dispatcher.h"
#include "app/setup.h"
#include "shell/core/context_thread.h"
#include "shell/core/services/services.h"
#include "shell/core/shell.h"

namespace kv {

void run() {
  auto& platform = shell::platform();
  shell::Builder builder;
  // The shell's services, each by its own initialiser, in the order they are listed.
  for (auto& service : shell::shell_services(platform.desktop()))
    builder.plugin(std::move(service));
  builder.invoke_handler(&dispatch_command);
  builder.setup([](shell::AppHandle& app) { return app_setup(app.state); });

  auto context = shell::build_context_on_thread([] { return build_app_context(); });

  auto app = builder.build(std::move(context));
  auto ready = platform.prepare(*app);
  if (ready.ok()) ready = app->initialise();
  if (!ready.ok()) {
    std::fprintf(stderr, "fatal: error while running application: %s\n", ready.error().c_str());
    std::fflush(stderr);
    std::abort();
  }

  const int code = platform.run(*app);
  // Nothing is saved or cleaned up: the store and the log end with the process.
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

} // namespace kv
