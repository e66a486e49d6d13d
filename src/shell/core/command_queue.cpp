#include "shell/core/command_queue.h"

#include <cstdio>
#include <exception>

namespace kv::shell {

CommandQueue::~CommandQueue() {
  {
    const std::lock_guard guard(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void CommandQueue::post(Task task) {
  {
    const std::lock_guard guard(mutex_);
    tasks_.push_back(std::move(task));
    if (!thread_.joinable()) thread_ = std::thread([this] { loop(); });
  }
  wake_.notify_one();
}

void CommandQueue::drain() {
  std::unique_lock guard(mutex_);
  idle_.wait(guard, [this] { return tasks_.empty() && !running_task_; });
}

bool CommandQueue::on_queue_thread() const {
  const std::lock_guard guard(mutex_);
  return thread_.get_id() == std::this_thread::get_id();
}

void CommandQueue::loop() {
  std::unique_lock guard(mutex_);
  for (;;) {
    wake_.wait(guard, [this] { return stopping_ || !tasks_.empty(); });
    if (tasks_.empty()) return; // stopping, with nothing left to run
    Task task = std::move(tasks_.front());
    tasks_.pop_front();
    running_task_ = true;
    guard.unlock();
    // A task answers its own call whatever happens (the dispatcher sees to that); one that
    // throws all the same must not end the thread and with it every later command.
    try {
      task();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "a command's task failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "a command's task failed\n");
    }
    task = nullptr;
    guard.lock();
    running_task_ = false;
    if (tasks_.empty()) idle_.notify_all();
  }
}

} // namespace kv::shell
