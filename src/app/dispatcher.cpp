#include "app/dispatcher.h"

#include <array>
#include <exception>
#include <string_view>

#include "app/args.h"
#include "app/replies.h"
#include "archive/export.h"
#include "archive/import.h"
#include "archive/paths.h"
#include "base/json_writer.h"
#include "base/native_path.h"
#include "log/log.h"
#include "results/queries.h"
#include "results/report/metadata.h"
#include "results/report/report_parser.h"
#include "results/results_load.h"
#include "results/results_store.h"

namespace kv {

namespace {

// One command: reads its arguments through `args` and answers through `call.responder`.
// When an argument cannot be taken the command returns at once; the dispatcher answers with
// the argument error.
using Command = void (*)(shell::Invocation& call, ResultsStore& store, ArgReader& args);

void cmd_log(shell::Invocation& call, ResultsStore& store, ArgReader& args) {
  std::string message, level;
  if (!args.text("message", message) || !args.text("level", level)) return;
  log::log(call.app, store, message, level);
  call.responder.resolve("null");
}

void cmd_refresh(shell::Invocation& call, ResultsStore& store, ArgReader&) {
  log::refresh(call.app, store);
  call.responder.resolve("null");
}

void cmd_results_load(shell::Invocation& call, ResultsStore& store, ArgReader& args) {
  std::string path;
  std::uint64_t downsample = 0;
  if (!args.text("path", path) || !args.usize("downsample", downsample)) return;
  if (holds_nul(path)) return call.responder.reject(std::string(results::unreadable_report_text));
  if (auto error = results::results_load(store, path, downsample))
    call.responder.reject(*error);
  else
    call.responder.resolve("null");
}

void cmd_metadata(shell::Invocation& call, ResultsStore& store, ArgReader&) {
  const results::ResultsMetadata copy = results::loaded_results_metadata(store);
  call.responder.resolve(results::metadata_json(copy));
}

void cmd_top(shell::Invocation& call, ResultsStore& store, ArgReader&) {
  const auto copy = results::loaded_results_top(store);
  call.responder.resolve_rows(top_rows(copy));
}

void cmd_signal(shell::Invocation& call, ResultsStore& store, ArgReader& args) {
  std::int32_t x = 0, y = 0;
  if (!args.i32("x", x) || !args.i32("y", y)) return;
  const auto copy = results::loaded_results_signal(store, x, y);
  call.responder.resolve_rows(signal_rows(copy));
}

void cmd_side(shell::Invocation& call, ResultsStore& store, ArgReader& args) {
  std::int32_t y = 0;
  if (!args.i32("y", y)) return;
  const auto copy = results::loaded_results_side(store, y);
  call.responder.resolve_rows(section_view_rows(copy));
}

void cmd_front(shell::Invocation& call, ResultsStore& store, ArgReader& args) {
  std::int32_t x = 0;
  if (!args.i32("x", x)) return;
  const auto copy = results::loaded_results_front(store, x);
  call.responder.resolve_rows(section_view_rows(copy));
}

void cmd_export_bzip2(shell::Invocation& call, ResultsStore& store, ArgReader& args) {
  std::vector<std::string> roots;
  std::string destination;
  if (!args.text_list("roots", roots) || !args.text("destinationFile", destination)) return;
  // In the order in which the export would meet them.
  if (holds_nul(destination))
    return call.responder.reject("Failed to create archive file: " + archive::quoted_path(destination));
  for (const auto& root : roots)
    if (holds_nul(root)) return call.responder.reject("Path does not exist: " + archive::quoted_path(root));
  if (auto error = archive::export_bzip2(store, roots, destination))
    call.responder.reject(*error);
  else
    call.responder.resolve("null");
}

// The import itself neither reads nor locks the store; the entries it left out for safety
// go to the simulation log afterwards, so that the user sees what did not come in.
void cmd_import_bzip2(shell::Invocation& call, ResultsStore& store, ArgReader& args) {
  std::string archive_file, destination;
  if (!args.text("archiveFile", archive_file) || !args.text("destinationFolder", destination)) return;
  if (holds_nul(destination))
    return call.responder.reject("Failed to create destination folder " + archive::quoted_path(destination));
  if (holds_nul(archive_file))
    return call.responder.reject("Failed to open archive file " + archive::quoted_path(archive_file));
  const auto result = archive::import_archive(archive_file, destination);
  if (!result.skipped.empty()) log::log_all(call.app, store, result.skipped, "warning");
  if (!result.ok) {
    call.responder.reject(result.message());
    return;
  }
  std::string reply;
  write_json_string(reply, result.path);
  call.responder.resolve(reply);
}

struct Route {
  std::string_view name;
  Command command;
};

constexpr std::array routes{
    Route{"log", cmd_log},
    Route{"refresh", cmd_refresh},
    Route{"results_load", cmd_results_load},
    Route{"loaded_results_metadata", cmd_metadata},
    Route{"loaded_results_top", cmd_top},
    Route{"loaded_results_signal", cmd_signal},
    Route{"loaded_results_side", cmd_side},
    Route{"loaded_results_front", cmd_front},
    Route{"export_bzip2", cmd_export_bzip2},
    Route{"import_bzip2", cmd_import_bzip2},
};

} // namespace

bool dispatch_command(shell::Invocation& call) {
  const Route* route = nullptr;
  for (const auto& r : routes)
    if (r.name == call.command) route = &r;
  if (!route) return false;

  auto* store = call.app.state.try_get<ResultsStore>();
  if (!store) {
    call.responder.reject("The results store is not registered");
    return true;
  }
  ArgReader args(route->name, call.args);
  // No exception crosses a command's boundary: whatever goes wrong, the call is answered and
  // every lock, held by a guard, is free again.
  try {
    route->command(call, *store, args);
    if (args.failed()) call.responder.reject(args.error());
  } catch (const std::exception& e) {
    call.responder.reject(std::string("Command ") + std::string(route->name) + " failed: " + e.what());
  } catch (...) {
    call.responder.reject(std::string("Command ") + std::string(route->name) + " failed");
  }
  if (!call.responder.answered())
    call.responder.reject(std::string("Command ") + std::string(route->name) + " gave no answer");
  return true;
}

} // namespace kv
