#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kv {

// The number of threads that one command's work on all cores uses: one per core.
unsigned core_count();

// Runs body(begin, end) over [0, count) in pieces of at most `grain`, on up to `threads`
// threads with the caller's among them, and returns once every piece is done. The pieces are
// handed out in order. The first exception that a body throws stops the handing out and is
// rethrown here after the other threads have stopped.
void parallel_for(std::size_t count, std::size_t grain, unsigned threads,
                  const std::function<void(std::size_t begin, std::size_t end)>& body);

// A fixed set of threads taking tasks in the order they were queued. The destructor runs what
// is still queued and joins them, so that no thread outlives the command that made the pool.
// Tasks must not throw.
class WorkerPool {
public:
  explicit WorkerPool(unsigned threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void submit(std::function<void()> task);
  unsigned size() const { return static_cast<unsigned>(threads_.size()); }

private:
  void work();
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

} // namespace kv
