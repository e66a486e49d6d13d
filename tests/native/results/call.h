#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "app/dispatcher.h"
#include "results/results_store.h"
#include "app/setup.h"
#include "shell/core/event_sink.h"
#include "shell/core/managed_state.h"

namespace kv::test {

// A running application as the commands see it: the state table with the results store the
// setup hook registers, and an event bus that drops every event.
struct TestApp {
  struct QuietEvents : shell::EventSink {
    std::string emit(std::string_view, std::string) override { return {}; }
  };
  shell::ManagedState state;
  QuietEvents events;

  TestApp() { app_setup(state); }
  ResultsStore& store() { return *state.try_get<ResultsStore>(); }

  struct Answer {
    bool ok = false;
    std::string payload; // the JSON text, or the error text
  };
  // Sends one call through the program's dispatcher, as the shell does.
  Answer call(const std::string& command, nlohmann::json args = nlohmann::json::object()) {
    Answer answer;
    int answers = 0;
    shell::Invocation invocation{command, shell::InvokeArgs::json(std::move(args)),
                                 shell::AppHandle{state, events},
                                 shell::Responder([&](bool ok, std::string payload) {
                                   ++answers;
                                   answer = {ok, std::move(payload)};
                                 })};
    const bool known = dispatch_command(invocation);
    if (!known || answers != 1) return {false, "<no single answer>"};
    return answer;
  }
};

} // namespace kv::test
