#include "shell/core/reply/answer_order.h"

#include <utility>

namespace kv::shell {

void AnswerOrder::new_page() {
  ++page_;
  // Taken out before anything is destroyed: a delivery's release may give the order more work.
  auto dropped = std::exchange(queue_, {});
  dropped.clear();
}

void AnswerOrder::deliver(Delivery delivery) {
  if (queue_.empty() && !flushing_) {
    delivery();
    return;
  }
  queue_.push_back({0, std::move(delivery)});
  flush();
}

void AnswerOrder::deliver(Page page, Delivery delivery) {
  if (page != page_) return;
  deliver(std::move(delivery));
}

AnswerOrder::Slot AnswerOrder::begin(Page page) {
  const Slot slot = next_++;
  // The place of an answer that can never be given holds nothing back.
  if (page == page_) queue_.push_back({slot, nullptr});
  return slot;
}

void AnswerOrder::finish(Slot slot, Delivery delivery) {
  if (slot == 0) return;
  for (auto& entry : queue_)
    if (entry.slot == slot) {
      entry.slot = 0;
      entry.delivery = std::move(delivery);
      flush();
      return;
    }
}

void AnswerOrder::flush() {
  // A delivery that gives or finishes another one runs before the loop takes it: that one waits
  // its turn in the queue.
  if (flushing_) return;
  flushing_ = true;
  while (!queue_.empty() && queue_.front().slot == 0) {
    auto delivery = std::move(queue_.front().delivery);
    queue_.pop_front();
    if (delivery) delivery();
  }
  flushing_ = false;
}

} // namespace kv::shell
