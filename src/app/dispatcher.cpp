#include "app/dispatcher.h"

#include <array>
#include <chrono>
#include <exception>
#include <functional>
#include <mutex>
#include <string_view>

#include "app/args.h"
#include "app/replies.h"
#include "app/results_store.h"
#include "archive/export.h"
#include "archive/import.h"
#include "archive/paths.h"
#include "base/json_writer.h"
#include "base/native_path.h"
#include "contract/commands.h"
#include "log/log.h"
#include "results/queries.h"
#include "results/report/metadata.h"
#include "results/report/report_parser.h"
#include "results/results_load.h"

namespace kv {

namespace {

// A command's answer, made once the store's lock is released, so that a long reply never holds
// the lock while it is written.
using Reply = std::function<void(shell::Responder&)>;

// The part of a command that uses the store: it runs under the lock that the command's row of
// the lock table names, and returns the reply.
using Work = std::function<Reply(ResultsStore&)>;

// What a command makes of its arguments, before any lock is taken: the work to run on the
// store, or a reply at once (a refused argument, an import, which uses no store). `warnings`
// go to the simulation log, under the lock, before the reply. A command that cannot take an
// argument returns an empty step; the dispatcher answers with the argument error.
struct Step {
  Work work;
  Reply reply;
  std::vector<std::string> warnings;
};

Reply resolve(std::string json_text) {
  return [text = std::move(json_text)](shell::Responder& r) mutable { r.resolve(std::move(text)); };
}
Reply reject(std::string error_text) {
  return [text = std::move(error_text)](shell::Responder& r) mutable { r.reject(std::move(text)); };
}
Reply answer(const Result<>& result) {
  return result.ok() ? resolve("null") : reject(result.error());
}

Step work(Work w) {
  return Step{std::move(w), {}, {}};
}
Step reply(Reply r) {
  return Step{{}, std::move(r), {}};
}

// The log goes out at most once a frame: a send that comes sooner is made later by the
// windows' timer, under the store's lock like every send.
log::Sender log_sender(shell::AppHandle app, ResultsStore& store) {
  return {[app, &store]() mutable {
            std::lock_guard guard(store.lock);
            log::send_due(app, store.logs);
          },
          std::chrono::steady_clock::now};
}

// The commands, one handler each, named as the command. The route table generated from the
// contract takes each command's arguments in its order and hands them over here; the lock its
// row names is taken around the work a handler returns.
struct Commands {
  static Step log(shell::Invocation& call, contract::LogArgs args) {
    return work([&app = call.app, message = std::move(args.message),
                 level = std::move(args.level)](ResultsStore& store) {
      log::log(app, store.logs, message, level, std::chrono::system_clock::now, log_sender(app, store));
      return resolve("null");
    });
  }

  static Step refresh(shell::Invocation& call, contract::RefreshArgs) {
    return work([&app = call.app](ResultsStore& store) {
      log::refresh(app, store.logs, log_sender(app, store));
      return resolve("null");
    });
  }

  static Step results_load(shell::Invocation&, contract::ResultsLoadArgs args) {
    return work([path = std::move(args.path), downsample = args.downsample](ResultsStore& store) {
      return answer(results::results_load(store.results, path, downsample));
    });
  }

  // The copies of the queries share the stored samples; the reply is written from them after
  // the lock is released.
  static Step loaded_results_metadata(shell::Invocation&, contract::LoadedResultsMetadataArgs) {
    return work([](ResultsStore& store) {
      return
          [copy = store.results.metadata](shell::Responder& r) { r.resolve(results::metadata_json(copy)); };
    });
  }

  static Step loaded_results_top(shell::Invocation&, contract::LoadedResultsTopArgs) {
    return work([](ResultsStore& store) {
      return [copy = store.results.top](shell::Responder& r) { r.resolve_rows(top_rows(copy)); };
    });
  }

  static Step loaded_results_signal(shell::Invocation&, contract::LoadedResultsSignalArgs args) {
    return work([x = args.x, y = args.y](ResultsStore& store) {
      return [copy = results::stored_signal(store.results, x, y)](shell::Responder& r) {
        r.resolve_rows(signal_rows(copy));
      };
    });
  }

  static Step loaded_results_side(shell::Invocation&, contract::LoadedResultsSideArgs args) {
    return work([y = args.y](ResultsStore& store) {
      return [copy = results::stored_side(store.results, y)](shell::Responder& r) {
        r.resolve_rows(section_view_rows(copy));
      };
    });
  }

  static Step loaded_results_front(shell::Invocation&, contract::LoadedResultsFrontArgs args) {
    return work([x = args.x](ResultsStore& store) {
      return [copy = results::stored_front(store.results, x)](shell::Responder& r) {
        r.resolve_rows(section_view_rows(copy));
      };
    });
  }

  static Step export_bzip2(shell::Invocation&, contract::ExportBzip2Args args) {
    // In the order in which the export would meet them.
    if (holds_nul(args.destination_file))
      return reply(reject("Failed to create archive file: " + archive::quoted_path(args.destination_file)));
    // A relative path would put the archive in whatever folder the program was started from.
    if (!is_absolute_path_text(args.destination_file))
      return reply(reject("Failed to create archive file: " + archive::quoted_path(args.destination_file) +
                          " is not an absolute path"));
    for (const auto& root : args.roots)
      if (holds_nul(root)) return reply(reject("Path does not exist: " + archive::quoted_path(root)));
    return work(
        [roots = std::move(args.roots), destination = std::move(args.destination_file)](ResultsStore& store) {
          store.compression_method = archive::CompressionMethod::Bzip2;
          return answer(archive::export_archive(roots, destination, store.compression_method));
        });
  }

  // The import neither reads nor changes the store and runs without the lock; the entries it
  // left out for safety go to the simulation log afterwards, so that the user sees what did not
  // come in.
  // With "replaceExisting" false, an import that would write over files already in the
  // destination writes nothing and answers {"replaces": count, "projectFile": name or null}
  // instead of the project file's path, so that the page can ask first. Left out, it replaces.
  static Step import_bzip2(shell::Invocation&, contract::ImportBzip2Args args) {
    const std::string& archive_file = args.archive_file;
    const std::string& destination = args.destination_folder;
    if (holds_nul(destination))
      return reply(reject("Failed to create destination folder " + archive::quoted_path(destination)));
    if (holds_nul(archive_file))
      return reply(reject("Failed to open archive file " + archive::quoted_path(archive_file)));
    if (!args.replace_existing) {
      const auto checked = archive::check_replacing(archive_file, destination);
      if (!checked.ok()) return reply(reject(checked.error()));
      if (checked.value().files > 0) {
        std::string text = "{\"replaces\":" + std::to_string(checked.value().files) + ",\"projectFile\":";
        if (checked.value().project_file.empty())
          text += "null";
        else
          write_json_string(text, checked.value().project_file);
        return reply(resolve(text + "}"));
      }
    }
    Step step;
    const auto imported = archive::import_archive(archive_file, destination, step.warnings);
    if (imported.ok()) {
      std::string text;
      write_json_string(text, imported.value());
      step.reply = resolve(std::move(text));
    } else {
      step.reply = reject(imported.error());
    }
    return step;
  }
};

using contract::Lock;
using Route = contract::Route<Step>;

// The commands and the lock table. A load and an export hold the lock for the whole command,
// so that a log line, a refresh or a query waits until they end; the queries hold it only
// while they copy what they answer from. The import takes it only to log what it skipped.
constexpr auto routes = contract::routes<Step, Commands>();

// Runs the step's work and logs its warnings under the lock its route names; the reply after.
Reply run(const Route& route, Step step, shell::AppHandle& app, ResultsStore& store) {
  std::unique_lock guard(store.lock, std::defer_lock);
  if (step.work) {
    if (route.lock == Lock::exclusive) guard.lock();
    step.reply = step.work(store);
  }
  if (!step.warnings.empty()) {
    if (!guard.owns_lock()) guard.lock();
    log::log_all(app, store.logs, step.warnings, "warning", std::chrono::system_clock::now,
                 log_sender(app, store));
  }
  return std::move(step.reply);
}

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
  // the store's lock, held by a guard, is free again.
  try {
    Step step = route->command(call, args);
    if (args.failed()) {
      call.responder.reject(args.error());
    } else if (Reply reply = run(*route, std::move(step), call.app, *store)) {
      reply(call.responder);
    }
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
