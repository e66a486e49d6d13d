// quorcontrol as the progress watcher reads it, and the environment hooks that the runner's
// tests use to make the engine slow, fail early, or end with a chosen status.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_support.h"

namespace kv::test::engine {
namespace {

// Each scan line holds eleven points, from -10 to 10 in steps of 2; the line count is what the
// progress test below counts on.
EngineSetup small_scan() {
  EngineSetup s;
  s.scan_x = "-10 , 10 , 2";
  s.scan_y = "-8 , 8 , 2"; // nine scan lines
  return s;
}

TEST(EngineProgress, GrowsWhileRunningAndRisesToOne) {
  Folder folder;
  write_text(folder / "quordat", quordat(small_scan()));
  // A 40 ms delay per scan line keeps the run long enough for the poll below to see several file
  // sizes; start_engine returns without waiting.
  int pid = start_engine(folder, {{"KELVARA_ENGINE_LINE_DELAY_MS", "40"}});
  std::vector<std::uintmax_t> sizes;
  std::vector<double> fractions;
  const auto control = folder / "quorcontrol";
  // Polls every 5 ms for at most 2000 ticks, about ten seconds, before giving up and waiting
  // normally.
  for (int tick = 0; tick < 2000; ++tick) {
    std::error_code ec;
    auto size = std::filesystem::file_size(control, ec);
    // A size is recorded only when it changes; a read error, as before the engine creates the
    // file, is skipped.
    if (!ec && (sizes.empty() || size != sizes.back())) {
      sizes.push_back(size);
      double f = 0;
      if (progress_fraction(read_text(control), f)) fractions.push_back(f);
    }
    siginfo_t info{};
    info.si_pid = 0;
    // WNOWAIT checks for exit without reaping, so wait_engine can still collect the status; si_pid
    // starts at zero because WNOHANG with no exited child leaves it unset.
    if (::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Outcome outcome = wait_engine(pid, folder);
  ASSERT_EQ(outcome.code, 0) << outcome.error;
  EXPECT_GE(sizes.size(), 4u) << "the file grew while the engine ran";
  // The file only grows, so each recorded size is strictly larger than the one before.
  for (std::size_t i = 1; i < sizes.size(); ++i)
    EXPECT_GT(sizes[i], sizes[i - 1]);
  for (std::size_t i = 1; i < fractions.size(); ++i)
    EXPECT_GE(fractions[i], fractions[i - 1]);

  const std::string text = read_text(control);
  ASSERT_GE(text.size(), 2u);
  // The last line is complete, so progress_fraction reads it rather than an earlier one.
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  double last = 0;
  ASSERT_TRUE(progress_fraction(text, last));
  // Done equals total at the end, so the ratio is exactly 1.
  EXPECT_EQ(last, 1.0);
  // One line at the start, one per scan line, one when the result files are written.
  std::size_t lines = 0;
  // Counts CRLF terminators: 1 + 9 + 1 = 11 for the nine scan lines.
  for (std::size_t p = text.find("\r\n"); p != std::string::npos; p = text.find("\r\n", p + 2))
    ++lines;
  EXPECT_EQ(lines, 1u + 9u + 1u);
  double first = -1;
  // The first line with its terminator is the only complete line, so it must read 0 done.
  ASSERT_TRUE(progress_fraction(text.substr(0, text.find("\r\n") + 2), first));
  EXPECT_EQ(first, 0.0);
}

TEST(EngineProgress, TestHooksForceTheExitCodeOrAFailureBeforeTheResults) {
  // One run per hook: the extra environment, the expected exit code and whether the three result
  // files should exist.
  struct Hook {
    const char* name;
    Environment environment;
    int code;
    bool results;
  };
  const std::vector<Hook> hooks = {
      {"none", {}, 0, true},
      {"forced exit code", {{"KELVARA_ENGINE_EXIT_CODE", "7"}}, 7, true},
      {"failure before results", {{"KELVARA_ENGINE_FAIL_BEFORE_RESULTS", "5"}}, 5, false},
  };
  for (const Hook& h : hooks) {
    SCOPED_TRACE(h.name);
    Folder folder;
    write_text(folder / "quordat", quordat(small_scan()));
    Outcome outcome = run_engine(folder, h.environment);
    EXPECT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.code, h.code);
    // The three result files appear together or not at all.
    EXPECT_EQ(std::filesystem::exists(folder / "utPelmin.txt"), h.results);
    EXPECT_EQ(std::filesystem::exists(folder / "utPelmin-C.dat"), h.results);
    EXPECT_EQ(std::filesystem::exists(folder / "utPelmin-A.dat"), h.results);
    // quorcontrol is written even when the run fails before its results.
    EXPECT_TRUE(std::filesystem::exists(folder / "quorcontrol"));
    if (!h.results) {
      EXPECT_NE(outcome.error.find("before any result"), std::string::npos);
    }
  }
}

TEST(EngineProgress, KilledEngineEndsByTheSignal) {
  Folder folder;
  write_text(folder / "quordat", quordat(small_scan()));
  // A 200 ms delay per scan line keeps the engine running when the signal lands.
  int pid = start_engine(folder, {{"KELVARA_ENGINE_LINE_DELAY_MS", "200"}});
  std::error_code ec;
  // Waits up to about two seconds for quorcontrol, as a sign the engine has started its run.
  for (int tick = 0; tick < 400 && !std::filesystem::exists(folder / "quorcontrol", ec); ++tick) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::kill(pid, SIGTERM);
  Outcome outcome = wait_engine(pid, folder);
  // wait_engine reports a signal death with exited false and the signal number as the code.
  EXPECT_FALSE(outcome.exited);
  EXPECT_EQ(outcome.code, SIGTERM);
  // A killed run leaves no report file.
  EXPECT_FALSE(std::filesystem::exists(folder / "utPelmin.txt"));
}

} // namespace
} // namespace kv::test::engine
