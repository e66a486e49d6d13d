#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/core/event_sink.h"

namespace kv::shell {

// The shell's event bus: which window's page listens for which event, and the delivery of an
// event to those windows. The windowing side installs `deliver`, which hands one event to the
// page of one window (failing, saying why, when it cannot).
class EventBus : public EventSink {
public:
  using Deliver = std::function<Result<>(const std::string& label, std::string_view event,
                                         const std::string& payload_json)>;

  void set_deliver(Deliver deliver);
  // The windowing side's timer: runs a task once after a delay, on the thread of `deliver`.
  using Later = std::function<void(std::chrono::milliseconds delay, std::function<void()> task)>;
  void set_later(Later later);

  // Records that the page in window `label` listens for `event`; returns the listener's id.
  std::uint64_t listen(const std::string& label, const std::string& event);
  // Ends one listener; unknown ids are ignored.
  void unlisten(const std::string& label, std::uint64_t id);
  // Drops every listener of a window (its page was replaced or the window closed).
  void forget_window(const std::string& label);

  // Sends to every window that has a listener for `event`, each once.
  Result<> emit(std::string_view event, std::string payload_json) override;
  bool later(std::chrono::milliseconds delay, std::function<void()> task) override;
  // Sends to one window, when it listens for `event`.
  Result<> emit_to(const std::string& label, std::string_view event, std::string payload_json);

  // The windows listening for `event`, in label order.
  std::vector<std::string> listeners_of(std::string_view event) const;

private:
  struct Listener {
    std::string label;
    std::string event;
  };
  mutable std::mutex mutex_;
  Deliver deliver_;
  Later later_;
  std::uint64_t next_id_ = 1;
  std::map<std::uint64_t, Listener> listeners_;
};

} // namespace kv::shell
