/*
 * Runs work on several threads in two ways. parallel_for splits an index range into grain-sized
 * pieces, handed out through an atomic counter to helper threads and the caller. WorkerPool keeps
 * threads that take queued tasks under one mutex and condition variable until its destructor
 * drains the queue and joins them.
 */
#include "base/workers.h"

#include <algorithm>
#include <atomic>
#include <exception>

namespace kv {

unsigned core_count() {
  return std::max(1u, std::thread::hardware_concurrency());
}

void parallel_for(std::size_t count, std::size_t grain, unsigned threads,
                  const std::function<void(std::size_t, std::size_t)>& body) {
  if (count == 0) return;
  grain = std::max<std::size_t>(grain, 1);
  // For example, count 10 and grain 4 give 3 pieces: [0,4), [4,8) and [8,10). With threads 8, only
  // min(8,3) - 1 = 2 helpers start, and the caller is the third.
  const std::size_t pieces = (count + grain - 1) / grain;
  const auto helpers = static_cast<unsigned>(std::min<std::size_t>(std::max(threads, 1u), pieces) - 1);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::exception_ptr failure;
  std::mutex failure_mutex;
  const auto run = [&] {
    for (;;) {
      // A set stop ends the handing out, but pieces already taken still finish.
      if (stop.load(std::memory_order_relaxed)) return;
      const std::size_t piece = next.fetch_add(1, std::memory_order_relaxed);
      if (piece >= pieces) return;
      const std::size_t begin = piece * grain;
      try {
        body(begin, std::min(count, begin + grain));
      } catch (...) {
        std::lock_guard guard(failure_mutex);
        if (!failure) failure = std::current_exception();
        stop = true;
      }
    }
  };
  std::vector<std::thread> others;
  others.reserve(helpers);
  try {
    for (unsigned i = 0; i < helpers; ++i)
      others.emplace_back(run);
  } catch (...) {
    // No thread to be had: the caller does the rest alone.
  }
  // The caller takes pieces too, so every piece is done even when no helper could be started.
  run();
  for (auto& t : others)
    t.join();
  if (failure) std::rethrow_exception(failure);
}

WorkerPool::WorkerPool(unsigned threads) {
  threads_.reserve(std::max(threads, 1u));
  for (unsigned i = 0; i < std::max(threads, 1u); ++i)
    threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard guard(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& t : threads_)
    t.join();
}

void WorkerPool::submit(std::function<void()> task) {
  {
    std::lock_guard guard(mutex_);
    tasks_.push_back(std::move(task));
  }
  ready_.notify_one();
}

void WorkerPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      // Returns only when stopping and the queue is empty, so queued tasks still run before the
      // destructor's joins end.
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs outside the lock so that other workers can take tasks meanwhile.
    task();
  }
}

} // namespace kv
