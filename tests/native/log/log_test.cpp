/*
 * Tests the log module. rfc3339_utc formats times, and log appends one JSON line to the store and
 * emits a "log" event whose payload is a JSON array holding every stored line as a string, oldest
 * first. bounded_log_text cuts long text with a marker, and a Sender holds back sends that come
 * within a frame of the last by handing them to EventSink::later. The store drops its oldest lines
 * to stay within max_log_bytes and puts a warning line first that counts them. Host provides the
 * state, the store and an event sink that records what is sent.
 */
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "log/log.h"
#include "support/host.h"

namespace kv::test {
namespace {

using namespace std::chrono;

// Builds a UTC time point from calendar fields plus 100 ns ticks; ticks times 100 gives
// nanoseconds, which duration_cast truncates to the clock's resolution.
system_clock::time_point at(int y, unsigned mo, unsigned d, int h, int mi, int s, std::int64_t ticks_100ns) {
  const sys_days day{year{y} / month{mo} / std::chrono::day{d}};
  return system_clock::time_point(duration_cast<system_clock::duration>(
      day.time_since_epoch() + hours{h} + minutes{mi} + seconds{s} + nanoseconds{ticks_100ns * 100}));
}

TEST(LogTimestamp, ShowsOnlyTheSubSecondDigitsThatAreSet) {
  struct Case {
    system_clock::time_point when;
    const char* text;
  };
  // The fraction shows in groups of three digits, as few as hold every set digit: 2500000 ticks is
  // 0.25 s and gives ".250", 2501000 gives ".250100", 2501234 needs all nine, and 10 ticks is one
  // microsecond, ".000001".
  const Case cases[] = {
      {at(2025, 11, 24, 9, 5, 7, 0), "2025-11-24T09:05:07+00:00"},
      {at(2025, 11, 24, 9, 5, 7, 2'500'000), "2025-11-24T09:05:07.250+00:00"},
      {at(2025, 11, 24, 9, 5, 7, 2'501'000), "2025-11-24T09:05:07.250100+00:00"},
      {at(2025, 11, 24, 9, 5, 7, 1'234'000), "2025-11-24T09:05:07.123400+00:00"},
      {at(2025, 11, 24, 9, 5, 7, 2'501'234), "2025-11-24T09:05:07.250123400+00:00"},
      {at(1999, 12, 31, 23, 59, 59, 9'999'999), "1999-12-31T23:59:59.999999900+00:00"},
      {at(2024, 2, 29, 0, 0, 0, 10), "2024-02-29T00:00:00.000001+00:00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(log::rfc3339_utc(c.when), c.text);
  // Below the clock's resolution nothing shows.
  EXPECT_EQ(log::rfc3339_utc(at(2025, 1, 2, 3, 4, 5, 0) + nanoseconds(50)), "2025-01-02T03:04:05+00:00");
}

TEST(Log, EachCallSendsTheWholeLogOldestFirst) {
  Host host;
  shell::AppHandle app{host.state, host.events};
  auto clock = [] { return at(2025, 11, 24, 9, 5, 7, 0); };
  // The message is escaped twice: once inside the JSON line, then again as a string in the event's
  // array, so each backslash in the text becomes four in the payload.
  log::log(app, host.store().logs, "first \"quoted\" \\ line\nnext", "info", clock);
  // The invalid byte comes back as the replacement character U+FFFD, so the line stays valid JSON.
  log::log(app, host.store().logs, "bad byte \xff", "debug", clock);

  // Each log call emits once, and the second payload carries both lines.
  ASSERT_EQ(host.events.sent.size(), 2u);
  for (const auto& [name, payload] : host.events.sent)
    EXPECT_EQ(name, "log");
  EXPECT_EQ(
      host.events.sent[0].second,
      R"(["{\"level\":\"info\",\"message\":\"first \\\"quoted\\\" \\\\ line\\nnext\",\"timestamp\":\"2025-11-24T09:05:07+00:00\"}"])");

  const auto lines = nlohmann::json::parse(host.events.sent[1].second);
  ASSERT_EQ(lines.size(), 2u);
  const auto first = nlohmann::json::parse(lines[0].get<std::string>());
  const auto second = nlohmann::json::parse(lines[1].get<std::string>());
  EXPECT_EQ(first["message"], "first \"quoted\" \\ line\nnext");
  EXPECT_EQ(first["level"], "info");
  EXPECT_EQ(second["level"], "debug");
  EXPECT_EQ(second["message"], "bad byte \xEF\xBF\xBD");
  EXPECT_EQ(second["timestamp"], "2025-11-24T09:05:07+00:00");
  EXPECT_TRUE(host.lock_free());
}

TEST(Log, ALongMessageOrLevelIsCutAtACharacterWithAMarker) {
  const std::string euro = "\xe2\x82\xac";
  // 30 bytes of room are left, then 40 three-byte signs, so the cut has to land inside a sign.
  std::string straddling(log::max_log_text - 30, 'a'); // a euro sign across the cut
  for (int i = 0; i < 40; ++i)
    straddling += euro;
  struct Case {
    std::string text;
    std::string kept; // the text as the log line holds it
  };
  const std::string marker_of_100m = " [cut: 104857600 bytes in all]";
  // The marker " [cut: 65537 bytes in all]" is 26 bytes and replaces the tail of a max_log_text +
  // 1 input, so max_log_text is 65536; input of exactly that size is kept whole.
  const Case cases[] = {
      {std::string(log::max_log_text, 'x'), std::string(log::max_log_text, 'x')},
      {std::string(log::max_log_text + 1, 'x'),
       std::string(log::max_log_text - 26, 'x') + " [cut: 65537 bytes in all]"},
      {std::string(100 << 20, 'm'),
       std::string(log::max_log_text - marker_of_100m.size(), 'm') + marker_of_100m},
  };
  for (const auto& c : cases) {
    // Compared whole, but not printed: the texts are long.
    const auto kept = log::bounded_log_text(c.text);
    EXPECT_TRUE(kept == c.kept) << kept.substr(kept.size() - 40) << " for " << c.text.size() << " bytes";
    // A cut through ASCII fills exactly max_log_text bytes, marker included.
    EXPECT_EQ(kept.size(), std::min(c.text.size(), log::max_log_text));
  }
  const auto cut = log::bounded_log_text(straddling);
  EXPECT_LE(cut.size(), log::max_log_text);
  EXPECT_TRUE(cut.ends_with(" [cut: " + std::to_string(straddling.size()) + " bytes in all]"));
  const auto body = cut.substr(0, cut.find(" [cut: "));
  // Whatever follows the 'a's must be a whole number of three-byte signs.
  EXPECT_EQ((body.size() - (log::max_log_text - 30)) % 3, 0u) << "no euro sign is split";

  Host host;
  shell::AppHandle app{host.state, host.events};
  // The message and the level are both cut, the level from 131072 bytes.
  log::log(app, host.store().logs, std::string(100 << 20, 'm'), std::string(log::max_log_text * 2, 'l'));
  ASSERT_EQ(host.events.sent.size(), 1u);
  EXPECT_LT(host.events.sent[0].second.size(), 3 * log::max_log_text) << "the event does not carry 100 MB";
  const auto line =
      nlohmann::json::parse(nlohmann::json::parse(host.events.sent[0].second)[0].get<std::string>());
  EXPECT_TRUE(line["message"].get<std::string>().ends_with(marker_of_100m));
  EXPECT_TRUE(line["level"].get<std::string>().ends_with(" [cut: 131072 bytes in all]"));
}

TEST(Log, ThroughTheDispatcherLogAppendsAndRefreshOnlySends) {
  Host host;
  auto refreshed = host.call("refresh");
  EXPECT_TRUE(refreshed.ok);
  // refresh answers null and sends the stored lines unchanged, here an empty array.
  EXPECT_EQ(refreshed.payload, "null");
  ASSERT_EQ(host.events.sent.size(), 1u);
  EXPECT_EQ(host.events.sent[0].second, "[]");

  auto logged = host.call("log", R"({"level":"","message":"Simulation a ended successfully"})");
  EXPECT_TRUE(logged.ok);
  EXPECT_EQ(logged.payload, "null");
  host.call("refresh");
  ASSERT_EQ(host.events.sent.size(), 3u);
  // The refresh sends the same payload that the log command's own event carried, so refresh adds
  // nothing to the store.
  EXPECT_EQ(host.events.sent[1].second, host.events.sent[2].second);
  ASSERT_EQ(host.store().logs.size(), 1u);
  const auto entry = nlohmann::json::parse(host.store().logs[0]);
  EXPECT_EQ(entry.begin().key(), "level");
  EXPECT_EQ(entry["message"], "Simulation a ended successfully");
  // The stored line is compact JSON with level as its first key and no space after the timestamp.
  EXPECT_EQ(host.store().logs[0].find(' ', host.store().logs[0].find("timestamp")), std::string::npos);
}

// A window that cannot take the event: the line stays and the lock is free again.
class FailingEvents : public shell::EventSink {
public:
  Result<> emit(std::string_view, std::string) override { return Failure{"no window"}; }
};

TEST(Log, AFailedEmitKeepsTheLineAndFreesTheLock) {
  Host host;
  FailingEvents failing;
  int answers = 0;
  bool resolved = false;
  // The responder counts answers, so the test can check that the command resolves exactly once
  // even though the emit fails.
  shell::Invocation call{"log", kv::test::call_args(R"({"message":"kept","level":"error"})"),
                         shell::AppHandle{host.state, failing}, shell::Responder([&](bool ok, std::string) {
                           ++answers;
                           resolved = ok;
                         })};
  ASSERT_TRUE(dispatch_command(call));
  EXPECT_EQ(answers, 1);
  EXPECT_TRUE(resolved) << "the command answers as when the event went out";
  EXPECT_EQ(host.store().logs.size(), 1u);
  EXPECT_TRUE(host.lock_free());
}

// Takes the tasks that a send leaves for later, so that a test runs them when it wants.
class WaitingEvents : public shell::EventSink {
public:
  Result<> emit(std::string_view event, std::string payload) override {
    sent.emplace_back(std::string(event), std::move(payload));
    return Done{};
  }
  // Keeps the task instead of running it; returning true tells the caller that the task was taken.
  bool later(std::chrono::milliseconds delay, std::function<void()> task) override {
    delays.push_back(delay);
    waiting.push_back(std::move(task));
    return true;
  }
  void run_waiting() {
    // Moving the list out first means tasks that call later while running add to a fresh list, not
    // to the one being walked.
    auto tasks = std::move(waiting);
    waiting.clear();
    for (auto& task : tasks)
      task();
  }
  std::vector<std::pair<std::string, std::string>> sent;
  std::vector<std::chrono::milliseconds> delays;
  std::vector<std::function<void()>> waiting;
};

std::vector<std::string> messages_of(const std::string& payload) {
  std::vector<std::string> out;
  for (const auto& line : nlohmann::json::parse(payload))
    out.push_back(nlohmann::json::parse(line.get<std::string>())["message"]);
  return out;
}

TEST(LogSending, LinesThatComeWithinAFrameGoOutTogether) {
  Host host;
  WaitingEvents events;
  shell::AppHandle app{host.state, events};
  auto& logs = host.store().logs;
  steady_clock::time_point now{};
  const auto at_ms = [&](int ms) { now = steady_clock::time_point{} + milliseconds(1000 + ms); };
  // The sender's send callback runs send_due on the store, and both use the test's steady clock.
  log::Sender sender{[&] { log::send_due(app, logs, [&] { return now; }); }, [&] { return now; }};
  const auto add = [&](int ms, const char* message) {
    at_ms(ms);
    log::log(app, logs, message, "error", system_clock::now, sender);
  };

  add(0, "a"); // nothing went out before: at once
  ASSERT_EQ(events.sent.size(), 1u);
  add(5, "b");
  add(10, "c");
  at_ms(12);
  log::refresh(app, logs, sender);
  EXPECT_EQ(events.sent.size(), 1u) << "nothing more within the frame";
  ASSERT_EQ(events.waiting.size(), 1u) << "one send waits, whatever came since";
  // "a" went out at 0 ms and "b" came at 5 ms, so the send waits until 16 ms, an 11 ms delay; the
  // frame is 16 ms.
  EXPECT_EQ(events.delays[0], milliseconds(11)) << "a frame after the last send";

  at_ms(16);
  events.run_waiting();
  ASSERT_EQ(events.sent.size(), 2u);
  EXPECT_EQ(messages_of(events.sent[1].second), (std::vector<std::string>{"a", "b", "c"}));

  // At 40 ms, 24 ms have passed since the send at 16 ms, more than a frame, so "d" goes out at
  // once.
  add(40, "d"); // a frame after the last send: at once again
  ASSERT_EQ(events.sent.size(), 3u);
  EXPECT_TRUE(events.waiting.empty());
  EXPECT_EQ(messages_of(events.sent[2].second), (std::vector<std::string>{"a", "b", "c", "d"}));
  for (const auto& [name, payload] : events.sent)
    EXPECT_EQ(name, "log");
}

TEST(LogSending, ThroughTheDispatcherTheLastEventCarriesEveryLine) {
  Host host;
  WaitingEvents events;
  constexpr int lines = 200;
  for (int i = 0; i < lines; ++i) {
    shell::Invocation call{
        "log", kv::test::call_args(R"({"message":")" + std::to_string(i) + R"(","level":"info"})"),
        shell::AppHandle{host.state, events}, shell::Responder([](bool, std::string) {})};
    ASSERT_TRUE(dispatch_command(call));
    // Each call sends at once or, within a frame, relies on the one waiting send, which will carry
    // every line.
    EXPECT_LE(events.waiting.size(), 1u) << "never more than one send waits";
    EXPECT_TRUE(host.lock_free());
  }
  // The waiting send takes the store's lock itself.
  events.run_waiting();
  EXPECT_TRUE(host.lock_free());
  ASSERT_FALSE(events.sent.empty());
  // Batching may merge sends, so there can be fewer than one event per line, but the last one must
  // hold all 200.
  EXPECT_LE(events.sent.size(), std::size_t(lines));
  const auto last = messages_of(events.sent.back().second);
  ASSERT_EQ(last.size(), std::size_t(lines));
  for (int i = 0; i < lines; ++i)
    EXPECT_EQ(last[i], std::to_string(i));
}

TEST(LogBound, TheOldestLinesGoAndTheFirstLineSaysHowMany) {
  Host host;
  shell::AppHandle app{host.state, host.events};
  auto& logs = host.store().logs;
  constexpr int count = 1500;
  const std::string body(2000, 'e');
  for (int i = 0; i < count; ++i)
    logs.push_back(log::log_entry_text("error", std::to_string(i) + body, system_clock::now()));
  // 1500 lines of about 2000 bytes each exceed max_log_bytes, so the store drops from the front as
  // lines come in.
  EXPECT_LE(logs.bytes(), log::max_log_bytes);
  // The lower bound, three lines' worth below the limit, shows that lines are dropped only as far
  // as room needs.
  EXPECT_GT(logs.bytes(), log::max_log_bytes - 3 * 2100) << "no more is dropped than room needs";
  ASSERT_GT(logs.dropped(), 0u);
  // The kept count is the lines left plus one for the warning line at the front.
  EXPECT_EQ(logs.size(), count - logs.dropped() + 1);

  log::refresh(app, logs);
  ASSERT_EQ(host.events.sent.size(), 1u);
  const auto lines = nlohmann::json::parse(host.events.sent[0].second);
  ASSERT_EQ(lines.size(), logs.size());
  const auto marker = nlohmann::json::parse(lines[0].get<std::string>());
  EXPECT_EQ(marker["level"], "warning");
  EXPECT_EQ(marker["message"], log::dropped_lines_message(logs.dropped()));
  EXPECT_NE(marker["message"].get<std::string>().find(std::to_string(logs.dropped()) + " older lines"),
            std::string::npos);
  // The kept lines are the newest ones, in order.
  for (std::size_t k = 1; k < lines.size(); ++k) {
    const auto message = nlohmann::json::parse(lines[k].get<std::string>())["message"].get<std::string>();
    // Line k after the warning holds the message of the line numbered dropped + k - 1, so the
    // newest lines are kept in order.
    EXPECT_EQ(message, std::to_string(logs.dropped() + k - 1) + body);
  }

  // Lines of the largest size still fit, and the count goes on.
  const auto before = logs.dropped();
  // This message is cut to max_log_text before it is stored; making room for it drops more lines,
  // and the warning at index 0 is rewritten with the new count.
  log::log(app, logs, std::string(log::max_log_text * 2, 'x'), "error");
  EXPECT_LE(logs.bytes(), log::max_log_bytes);
  EXPECT_GT(logs.dropped(), before);
  EXPECT_EQ(nlohmann::json::parse(logs[0])["message"], log::dropped_lines_message(logs.dropped()));
}

} // namespace
} // namespace kv::test
