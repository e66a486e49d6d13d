/*
 * Builds the application context on a separate POSIX thread with a chosen stack size, then hands
 * the result back to the caller. The calling thread blocks until the build ends. A thread that
 * cannot be started aborts the process; a build that throws leaves no result and exits the
 * process.
 */
#include "shell/core/context_thread.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <pthread.h>
#include <string>

namespace kv::shell {

namespace {

// Lives on the caller's stack. The result stays empty when the build throws.
struct ContextJob {
  const std::function<AppContext()>* build;
  std::optional<AppContext> result;
};

void* build_context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  try {
    // Every exception is caught here, because one escaping the thread function would terminate the
    // process.
    job->result = (*job->build)();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fatal: building the application context failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "fatal: building the application context failed\n");
  }
  return nullptr;
}

} // namespace

AppContext build_context_on_thread(const std::function<AppContext()>& build, std::size_t stack_bytes) {
  ContextJob job{&build, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // This can fail, for example for a size below the system minimum. Thread creation is then
  // skipped and the process aborts.
  int error = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  if (error == 0) error = pthread_create(&thread, &attr, &build_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (error != 0) {
    std::fprintf(stderr, "fatal: unable to create thread with 8MiB stack: %s\n", std::strerror(error));
    std::fflush(stderr);
    std::abort();
  }
  // The join is required because `job` is on this stack and the thread writes into it.
  pthread_join(thread, nullptr);
  if (!job.result) {
    std::fprintf(stderr, "the generated application context failed during its creation\n");
    std::fflush(stderr);
    std::exit(101);
  }
  // Moves the context out of the optional rather than copying it.
  return std::move(*job.result);
}

} // namespace kv::shell
