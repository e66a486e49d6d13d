#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

namespace kv::shell {

// Keeps what a window receives (answers to its calls, events) in the order it was given while
// some answers are still on their way to the page extension (see wire.h): an answer begun with
// `begin` holds back everything given after it until it is finished. Main thread only.
class AnswerOrder {
public:
  using Delivery = std::function<void()>;
  using Slot = std::uint64_t;

  // Delivers now, or after the answers begun before it.
  void deliver(Delivery delivery);
  // Reserves the place of an answer that is finished later.
  Slot begin();
  // Delivers the reserved answer with `delivery` once everything before it went out, then
  // whatever waited for it. An unknown slot is ignored.
  void finish(Slot slot, Delivery delivery);

private:
  struct Entry {
    Slot slot = 0; // 0: ready
    Delivery delivery;
  };
  void flush();
  std::deque<Entry> queue_;
  Slot next_ = 1;
  bool flushing_ = false;
};

} // namespace kv::shell
