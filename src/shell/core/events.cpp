/*
 * Tracks listeners by id under one mutex and delivers events through callbacks that the windowing
 * side installs. Each method copies what it needs under the lock and calls `deliver` or `later`
 * after releasing it.
 */
#include "shell/core/events.h"

namespace kv::shell {

void EventBus::set_deliver(Deliver deliver) {
  std::lock_guard guard(mutex_);
  deliver_ = std::move(deliver);
}

void EventBus::set_later(Later later) {
  std::lock_guard guard(mutex_);
  later_ = std::move(later);
}

// The timer is called outside the lock, so a task that listens or emits through this bus cannot
// deadlock on the non-recursive mutex.
bool EventBus::later(std::chrono::milliseconds delay, std::function<void()> task) {
  Later later;
  {
    std::lock_guard guard(mutex_);
    later = later_;
  }
  if (!later) return false;
  later(delay, std::move(task));
  return true;
}

std::uint64_t EventBus::listen(const std::string& label, const std::string& event) {
  std::lock_guard guard(mutex_);
  // Ids start at 1 and only increase, so an id is never reused within a run.
  const auto id = next_id_++;
  listeners_.emplace(id, Listener{label, event});
  return id;
}

void EventBus::unlisten(const std::string& label, std::uint64_t id) {
  std::lock_guard guard(mutex_);
  // A page may end only its own window's listeners.
  if (auto it = listeners_.find(id); it != listeners_.end() && it->second.label == label)
    listeners_.erase(it);
}

void EventBus::forget_window(const std::string& label) {
  std::lock_guard guard(mutex_);
  std::erase_if(listeners_, [&](const auto& item) { return item.second.label == label; });
}

std::vector<std::string> EventBus::listeners_of(std::string_view event) const {
  std::lock_guard guard(mutex_);
  // The set removes duplicate labels and sorts them. Two listeners of "main" for one event deliver
  // to "main" once.
  std::set<std::string> labels;
  for (const auto& [id, l] : listeners_)
    if (l.event == event) labels.insert(l.label);
  return {labels.begin(), labels.end()};
}

Result<> EventBus::emit(std::string_view event, std::string payload_json) {
  Deliver deliver;
  {
    std::lock_guard guard(mutex_);
    deliver = deliver_;
  }
  if (!deliver) return Failure{"No windows to deliver events to"};
  std::string errors;
  // listeners_of takes the lock itself, and each delivery runs without the lock held.
  for (const auto& label : listeners_of(event)) {
    // A failed delivery does not stop the rest. The reasons are joined with "; ".
    if (auto delivered = deliver(label, event, payload_json); !delivered.ok())
      errors += (errors.empty() ? "" : "; ") + delivered.error();
  }
  if (!errors.empty()) return Failure{std::move(errors)};
  return Done{};
}

Result<> EventBus::emit_to(const std::string& label, std::string_view event, std::string payload_json) {
  Deliver deliver;
  bool listening = false;
  {
    std::lock_guard guard(mutex_);
    deliver = deliver_;
    for (const auto& [id, l] : listeners_)
      if (l.label == label && l.event == event) listening = true;
  }
  // A window that is not listening succeeds silently, even when no `deliver` is installed.
  if (!listening) return Done{};
  if (!deliver) return Failure{"No windows to deliver events to"};
  return deliver(label, event, payload_json);
}

} // namespace kv::shell
