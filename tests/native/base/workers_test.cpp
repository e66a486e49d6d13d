/*
 * Checks parallel_for and WorkerPool from the outside only. parallel_for must hand each index in
 * [0, count) to exactly one call of the body, in ranges no wider than the grain, and must let an
 * exception thrown by a body reach the caller only once no body is still running. A WorkerPool
 * must have run every submitted task by the time its destructor returns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "base/workers.h"

namespace kv::test {
namespace {

TEST(ParallelFor, EveryIndexRunsOnceWhateverTheThreadsAndPieces) {
  struct Case {
    std::size_t count, grain;
    unsigned threads;
  };
  // The cases cover zero indices, more threads than indices, a grain that does not divide the
  // count (1000 by 7 leaves a last piece of 6), a single piece of 1000 on 3 threads, and a single
  // thread.
  for (const Case c : std::vector<Case>{{0, 1, 4}, {1, 1, 8}, {1000, 7, 8}, {1000, 1000, 3}, {999, 1, 1}}) {
    SCOPED_TRACE(::testing::Message() << c.count << " by " << c.grain << " on " << c.threads);
    std::vector<std::atomic<int>> runs(c.count);
    parallel_for(c.count, c.grain, c.threads, [&](std::size_t begin, std::size_t end) {
      EXPECT_LE(end - begin, c.grain);
      for (std::size_t i = begin; i < end; ++i)
        ++runs[i];
    });
    for (std::size_t i = 0; i < c.count; ++i)
      ASSERT_EQ(runs[i].load(), 1) << i;
  }
}

TEST(ParallelFor, AThrownErrorReachesTheCallerAfterEveryThreadStopped) {
  // running counts bodies inside their call; the throwing body decrements it before throwing, so a
  // zero after the throw means every other started body had also finished.
  std::atomic<int> running{0};
  EXPECT_THROW(parallel_for(10000, 1, 8,
                            [&](std::size_t begin, std::size_t) {
                              ++running;
                              if (begin == 50) {
                                --running;
                                throw std::runtime_error("piece 50");
                              }
                              --running;
                            }),
               std::runtime_error);
  EXPECT_EQ(running.load(), 0) << "no piece is still running when the error arrives";
}

TEST(WorkerPool, RunsEveryQueuedTaskBeforeItGoes) {
  std::atomic<int> done{0};
  {
    // The pool goes out of scope right after the last submit, so the count of 500 shows the
    // destructor waits for queued tasks and does not drop them.
    WorkerPool pool(4);
    for (int i = 0; i < 500; ++i)
      pool.submit([&] { ++done; });
  }
  EXPECT_EQ(done.load(), 500);
}

} // namespace
} // namespace kv::test
