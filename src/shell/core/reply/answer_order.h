#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>

namespace kv::shell {

// Keeps what a window receives (answers to its calls, events) in the order it was given while
// some answers are still on their way to the page extension (see wire.h): an answer begun with
// `begin` holds back everything given after it until it is finished. An answer goes only to the
// document that made the call: once that document is gone (a reload, a new page, its web
// process ended) its answers are dropped, never sent to whatever the window shows next, and
// nothing of it holds back the new document's. Main thread only.
class AnswerOrder {
public:
  // Dropped deliveries are destroyed without being run: whatever they own (the call's reply)
  // is released that way.
  using Delivery = std::function<void()>;
  using Slot = std::uint64_t;
  using Page = std::uint64_t;

  // The document the window shows now; a call keeps the one it came from.
  Page page() const { return page_; }
  // The window's document is gone: what waited for it is dropped, and so is every answer of
  // its calls given or finished later.
  void new_page();

  // Delivers to the current document now, or after the answers begun before it.
  void deliver(Delivery delivery);
  // The same for an answer to a call of `page`; dropped when that document is gone.
  void deliver(Page page, Delivery delivery);
  // Reserves the place of an answer to a call of `page` that is finished later.
  Slot begin(Page page);
  // Delivers the reserved answer with `delivery` once everything before it went out, then
  // whatever waited for it. A slot that is unknown, finished already, or whose document is
  // gone drops `delivery`.
  void finish(Slot slot, Delivery delivery);

  // Deliveries waiting (for tests and diagnostics).
  std::size_t waiting() const { return queue_.size(); }

private:
  struct Entry {
    Slot slot = 0; // 0: ready
    Delivery delivery;
  };
  void flush();
  std::deque<Entry> queue_;
  Slot next_ = 1;
  Page page_ = 1;
  bool flushing_ = false;
};

} // namespace kv::shell
