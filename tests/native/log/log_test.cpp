#include <chrono>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "log/log.h"
#include "support/host.h"

namespace kv::test {
namespace {

using namespace std::chrono;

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
  log::log(app, host.store().logs, "first \"quoted\" \\ line\nnext", "info", clock);
  log::log(app, host.store().logs, "bad byte \xff", "debug", clock);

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
  std::string straddling(log::max_log_text - 30, 'a'); // a euro sign across the cut
  for (int i = 0; i < 40; ++i)
    straddling += euro;
  struct Case {
    std::string text;
    std::string kept; // the text as the log line holds it
  };
  const std::string marker_of_100m = " [cut: 104857600 bytes in all]";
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
    EXPECT_EQ(kept.size(), std::min(c.text.size(), log::max_log_text));
  }
  const auto cut = log::bounded_log_text(straddling);
  EXPECT_LE(cut.size(), log::max_log_text);
  EXPECT_TRUE(cut.ends_with(" [cut: " + std::to_string(straddling.size()) + " bytes in all]"));
  const auto body = cut.substr(0, cut.find(" [cut: "));
  EXPECT_EQ((body.size() - (log::max_log_text - 30)) % 3, 0u) << "no euro sign is split";

  Host host;
  shell::AppHandle app{host.state, host.events};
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
  EXPECT_EQ(refreshed.payload, "null");
  ASSERT_EQ(host.events.sent.size(), 1u);
  EXPECT_EQ(host.events.sent[0].second, "[]");

  auto logged = host.call("log", R"({"level":"","message":"Simulation a ended successfully"})");
  EXPECT_TRUE(logged.ok);
  EXPECT_EQ(logged.payload, "null");
  host.call("refresh");
  ASSERT_EQ(host.events.sent.size(), 3u);
  EXPECT_EQ(host.events.sent[1].second, host.events.sent[2].second);
  ASSERT_EQ(host.store().logs.size(), 1u);
  const auto entry = nlohmann::json::parse(host.store().logs[0]);
  EXPECT_EQ(entry.begin().key(), "level");
  EXPECT_EQ(entry["message"], "Simulation a ended successfully");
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

} // namespace
} // namespace kv::test
