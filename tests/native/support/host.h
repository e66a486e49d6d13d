#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatcher.h"
#include "app/results_store.h"
#include "app/setup.h"
#include "shell/core/invoke.h"
#include "support/call_args.h"

namespace kv::test {

// Records every event handed to the windows.
class RecordingEvents : public shell::EventSink {
public:
  Result<> emit(std::string_view event, std::string payload) override {
    sent.emplace_back(std::string(event), std::move(payload));
    return Done{};
  }
  std::vector<std::pair<std::string, std::string>> sent;
};

// One call: whether the name was handled and answered, and the reply or the error. A call
// that was not answered by the time it returned has the payload "<no answer>".
struct Answer {
  bool handled = false;
  bool answered = false;
  bool ok = false;
  std::string payload = "<no answer>";
  int answers = 0;

  // The reply, or "error: " and the error.
  std::string text() const { return ok ? payload : "error: " + payload; }
};

// The one dispatcher fixture of the native suites: an application with the store the setup
// hook registers, driven through the program's own dispatcher as the shell drives it.
class Host {
public:
  Host() { app_setup(state); }

  Answer call(std::string_view command, shell::InvokeArgs args) {
    Answer answer;
    shell::Invocation inv{std::string(command), std::move(args), shell::AppHandle{state, events},
                          shell::Responder([&answer](bool ok, std::string payload) {
                            ++answer.answers;
                            answer.answered = true;
                            answer.ok = ok;
                            answer.payload = std::move(payload);
                          })};
    answer.handled = dispatch_command(inv);
    return answer;
  }
  // The arguments as a JSON text, the way a page sends them.
  Answer call(std::string_view command, std::string_view body = "{}") {
    return call(command, call_args(body));
  }
  Answer call(std::string_view command, nlohmann::json args) {
    return call(command, shell::InvokeArgs::json(std::move(args)));
  }
  Answer call(std::string_view command, const char* body) { return call(command, std::string_view(body)); }
  Answer call(std::string_view command, const std::string& body) {
    return call(command, std::string_view(body));
  }

  ResultsStore& store() { return *state.try_get<ResultsStore>(); }
  // True when no command left the store's lock held.
  bool lock_free() {
    if (!store().lock.try_lock()) return false;
    store().lock.unlock();
    return true;
  }

  shell::ManagedState state;
  RecordingEvents events;
};

} // namespace kv::test
