#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kv::shell {

// Delivers a named event with a JSON payload to every page that listens for it, in every
// window. The delivery is handed to the windows; it does not wait for the pages.
class EventSink {
public:
  virtual ~EventSink() = default;
  // Fails, saying why, when the event could not be sent.
  virtual Result<> emit(std::string_view event, std::string payload_json) = 0;
  // Runs `task` once, after about `delay`, on the thread that hands events to the windows, so
  // that a sender can gather what comes quickly into one event. False when this sink cannot
  // wait: the caller then sends at once.
  virtual bool later(std::chrono::milliseconds delay, std::function<void()> task) {
    (void)delay;
    (void)task;
    return false;
  }
};

} // namespace kv::shell
