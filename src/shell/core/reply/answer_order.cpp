#include "shell/core/reply/answer_order.h"

namespace kv::shell {

void AnswerOrder::deliver(Delivery delivery) {
  if (queue_.empty()) {
    delivery();
    return;
  }
  queue_.push_back({0, std::move(delivery)});
}

AnswerOrder::Slot AnswerOrder::begin() {
  const Slot slot = next_++;
  queue_.push_back({slot, nullptr});
  return slot;
}

void AnswerOrder::finish(Slot slot, Delivery delivery) {
  for (auto& entry : queue_)
    if (entry.slot == slot) {
      entry.slot = 0;
      entry.delivery = std::move(delivery);
      flush();
      return;
    }
}

void AnswerOrder::flush() {
  if (flushing_) return;
  flushing_ = true;
  while (!queue_.empty() && queue_.front().slot == 0) {
    auto delivery = std::move(queue_.front().delivery);
    queue_.pop_front();
    delivery();
  }
  flushing_ = false;
}

} // namespace kv::shell
