#pragma once

// The worker that runs the program's own commands away from the window's thread.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace kv::shell {

// One thread that runs the tasks given to it one at a time, in the order they were given.
// A page's commands run here in the order the pages sent them, as they ran on the window's
// thread before, so that their answers keep that order and no two commands of the program's
// own ever run at once; the window's thread only reads each call and hands it over, and keeps
// painting and answering while an export, an import or a load runs.
class CommandQueue {
public:
  using Task = std::function<void()>;

  CommandQueue() = default;
  // Runs what is still queued, then ends the thread.
  ~CommandQueue();
  CommandQueue(const CommandQueue&) = delete;
  CommandQueue& operator=(const CommandQueue&) = delete;

  // Queues `task`; the thread starts with the first one.
  void post(Task task);
  // Waits until every task queued so far has run.
  void drain();
  // Whether the caller is the queue's own thread.
  bool on_queue_thread() const;

private:
  void loop();
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Task> tasks_;
  bool running_task_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

} // namespace kv::shell
