/*
 * Tests the helper that runs the application context's builder on a thread of its own with a large
 * stack and hands back the context it returns. A builder that throws makes the process exit with
 * code 101 after printing the error. A thread that cannot be created aborts the process with a
 * message.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

#include "shell/core/context_thread.h"

namespace kv::shell {
namespace {

TEST(ContextThread, BuildsOnItsOwnThreadWithTheLargeStack) {
  // Touching most of 8 MiB would overflow an ordinary thread's stack.
  auto build = [] {
    // `volatile` keeps the 6 MiB array and its two writes from being optimised away. The stack
    // really is used that deep, and the version "3" comes from reading 1 + 2 back.
    volatile char deep[6 * 1024 * 1024];
    deep[0] = 1;
    deep[sizeof deep - 1] = 2;
    AppContext context;
    context.config.version = std::to_string(deep[0] + deep[sizeof deep - 1]);
    return context;
  };
  EXPECT_EQ(build_context_on_thread(build).config.version, "3");
}

TEST(ContextThreadDeathTest, AFailedBuildExitsWith101) {
  // The threadsafe style runs the death test in a freshly started child, since the helper spawns a
  // thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The expected output holds the exception text, then "failed during its creation" some lines
  // later. "(.|\n)*" lets the match span those lines.
  EXPECT_EXIT(build_context_on_thread([]() -> AppContext { throw std::runtime_error("bad capability"); }),
              ::testing::ExitedWithCode(101), "bad capability(.|\n)*failed during its creation");
}

TEST(ContextThreadDeathTest, AThreadThatCannotStartAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // A stack size of half of SIZE_MAX cannot be granted, so thread creation fails. The process dies
  // with the message naming the 8 MiB stack it normally asks for.
  EXPECT_DEATH(build_context_on_thread([] { return AppContext{}; }, SIZE_MAX / 2),
               "unable to create thread with 8MiB stack: ");
}

} // namespace
} // namespace kv::shell
