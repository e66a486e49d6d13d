#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "shell/gtk/child_processes.h"
#include "support/temp_folder.h"

namespace kv::shell::gtk {
namespace {

// What one child told its listener.
struct Told {
  std::vector<std::string> errors;
  std::optional<int> code;
};

// Real children of the test, each a small shell script in a folder of its own, with the main
// loop turned until what is awaited has come.
class ChildProcesses : public ::testing::Test {
protected:
  std::string script(const std::string& name, const std::string& body) {
    const auto path = folder_ / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path.string();
  }

  Result<std::string> start(const std::string& file, Told& told) {
    Desktop::ChildListener listener;
    listener.line = [&told](const char* stream, std::string line) {
      if (std::string_view(stream) == "stderr") told.errors.push_back(std::move(line));
    };
    listener.exit = [&told](int code) {
      EXPECT_FALSE(told.code) << "an end is reported once";
      told.code = code;
    };
    return start_child(file, folder_.str(), std::move(listener));
  }

  // Turns the loop until `done` holds; a child that never ends fails the wait after a while
  // (generous: the machine may be loaded many times over).
  bool turn_until(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!done() && std::chrono::steady_clock::now() < give_up)
      if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
    return done();
  }

  // A process that has ended, reaped or not, runs no more.
  static bool gone(long pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!stat || !std::getline(stat, text)) return true;
    const auto close = text.rfind(')');
    return close != std::string::npos && text.size() > close + 2 && text[close + 2] == 'Z';
  }

  // The helper's pid that a script wrote to `file`, once it is there.
  long helper_pid(const std::string& file) {
    long pid = 0;
    turn_until([&] {
      std::ifstream in(folder_ / file);
      return static_cast<bool>(in >> pid) && pid > 0;
    });
    return pid;
  }

  kv::test::TempFolder folder_;
};

TEST_F(ChildProcesses, AChildThatEndsAtOnceIsKnownByItsIdAndReportsItsOwnCode) {
  // Many at a time, so that some have ended before their start has returned.
  const std::string ok = script("ok", "exit 0");
  const std::string failing = script("failing", "echo 'the reason' >&2; exit 1");
  constexpr int rounds = 20, at_once = 10;
  for (int round = 0; round < rounds; ++round) {
    std::vector<Told> told(at_once);
    for (int i = 0; i < at_once; ++i) {
      auto started = start(i % 2 ? failing : ok, told[i]);
      ASSERT_TRUE(started.ok()) << started.error();
      EXPECT_GT(std::stol(started.value()), 0);
    }
    ASSERT_TRUE(turn_until([&] {
      for (const auto& t : told)
        if (!t.code) return false;
      return true;
    })) << "every child's end is reported";
    for (int i = 0; i < at_once; ++i) {
      EXPECT_EQ(*told[i].code, i % 2 ? 1 : 0) << "round " << round << ", child " << i;
      if (i % 2)
        EXPECT_EQ(told[i].errors, std::vector<std::string>{"the reason"}) << "the reason comes first";
    }
  }
}

TEST_F(ChildProcesses, AStartThatFailsGivesTheReason) {
  Told told;
  auto started = start((folder_ / "missing").string(), told);
  ASSERT_FALSE(started.ok());
  EXPECT_NE(started.error().find("missing"), std::string::npos) << started.error();
}

TEST_F(ChildProcesses, AStopEndsTheChildAndTheHelpersItStarted) {
  // Each way a group is ended: a stop of the one child, and the program's end for all.
  for (const bool at_program_end : {false, true}) {
    SCOPED_TRACE(at_program_end ? "the program's end" : "a stop");
    std::filesystem::remove(folder_ / "helper");
    const std::string engine = script("engine", "sleep 600 & echo $! > helper\nwait");
    Told told;
    auto started = start(engine, told);
    ASSERT_TRUE(started.ok()) << started.error();
    const long helper = helper_pid("helper");
    ASSERT_GT(helper, 0);
    EXPECT_EQ(getpgid(static_cast<pid_t>(helper)), std::stol(started.value())) << "one group, the child's";
    EXPECT_NE(getpgid(static_cast<pid_t>(helper)), getpgrp()) << "not the program's own";
    if (at_program_end)
      end_children();
    else
      kill_child(started.value());
    ASSERT_TRUE(turn_until([&] { return told.code.has_value(); }));
    EXPECT_EQ(*told.code, 1) << "a stopped child did not exit by itself";
    EXPECT_TRUE(turn_until([&] { return gone(helper); })) << "the helper was ended with its child";
  }
}

TEST_F(ChildProcesses, AStopOfAChildThatHasEndedEndsNothing) {
  Told told;
  auto started = start(script("ok", "exit 0"), told);
  ASSERT_TRUE(started.ok());
  ASSERT_TRUE(turn_until([&] { return told.code.has_value(); }));
  kill_child(started.value()); // its id may name another process by now
  kill_child("not a pid");
  kill_child("-1");
  EXPECT_EQ(*told.code, 0);
}

TEST_F(ChildProcesses, AProcessIsToldFromALaterOneByItsStartTime) {
  const auto own = process_start_ticks(getpid());
  ASSERT_TRUE(own.has_value());
  EXPECT_EQ(process_start_ticks(getpid()), own) << "the same process, the same start";
  Told told;
  auto started = start(script("waits", "sleep 600"), told);
  ASSERT_TRUE(started.ok());
  const auto child = process_start_ticks(std::stol(started.value()));
  ASSERT_TRUE(child.has_value());
  EXPECT_GE(*child, *own);
  kill_child(started.value());
  ASSERT_TRUE(turn_until([&] { return told.code.has_value(); }));
  EXPECT_FALSE(process_start_ticks(std::stol(started.value())).has_value()) << "an ended child is not there";
  EXPECT_FALSE(process_start_ticks(0).has_value());
}

} // namespace
} // namespace kv::shell::gtk
