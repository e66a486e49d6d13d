#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "shell/core/instance.h"

namespace kv::shell {
namespace {

TEST(Instance, TheStartTimeIsTheTwentySecondFieldWhateverTheCommandNameHolds) {
  const std::string tail = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 987654 19 20\n";
  struct Case {
    std::string stat;
    std::optional<std::string> started;
  };
  const Case cases[] = {
      {"4242 (kelvara)" + tail, "987654"},
      // A name may hold blanks and parentheses; only the last ")" ends it.
      {"4242 (a) b (c) 1 2)" + tail, "987654"},
      {"4242 (kelvara) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 x 19", std::nullopt},
      {"4242 (kelvara) S 1 2 3", std::nullopt},
      {"nothing here", std::nullopt},
      // Ended, and not yet reaped by its parent: no longer running.
      {"4242 (kelvara) Z 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 987654 19 20\n", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(start_time_from_stat(c.stat), c.started) << c.stat;
}

TEST(Instance, ThisProcessRunsAndAnEndedOneOrAnotherStartTimeDoesNot) {
  const auto own = own_instance();
  EXPECT_EQ(own.pid, static_cast<long>(::getpid()));
  ASSERT_FALSE(own.started.empty());
  EXPECT_TRUE(instance_running(own));
  // The same identifier with another start time is another process.
  EXPECT_FALSE(instance_running(InstanceMark{own.pid, own.started + "1"}));
  EXPECT_FALSE(instance_running(InstanceMark{own.pid, ""}));

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  // Ended but not reaped yet, as a copy killed under a parent that has not waited for it.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);
  std::ifstream file("/proc/" + std::to_string(child) + "/stat");
  std::string stat{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const auto state = stat.rfind(") Z ");
  ASSERT_NE(state, std::string::npos) << stat;
  // Its own start time, read as if it still ran: the mark a copy that ran so would have left.
  const auto started = start_time_from_stat(stat.replace(state, 4, ") S "));
  ASSERT_TRUE(started.has_value());
  EXPECT_FALSE(instance_running(InstanceMark{static_cast<long>(child), *started}));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_FALSE(instance_running(InstanceMark{static_cast<long>(child), own.started}));
}

} // namespace
} // namespace kv::shell
