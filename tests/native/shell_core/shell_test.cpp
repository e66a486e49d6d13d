/*
 * Checks the shell's call routing, from how a page's call text is read and limited to how
 * commands, plugin calls and events are answered. The ShellRouting fixture builds an App with the
 * event and app-info services, a recording "fs" plugin, the program's dispatcher and setup hook.
 * After setup it swaps event delivery for a map keyed by window label. Each call is invoked with a
 * CallOrigin and a Responder that writes into a shared Answer, so a test can read the outcome and
 * how many times it was answered. Free-standing tests cover check_call_text, read_page_call,
 * Responder rows, split_plugin_command and a plugin whose init fails.
 */
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "app/dispatcher.h"
#include "app/setup.h"
#include "base/text.h"
#include "shell/core/command_queue.h"
#include "shell/core/services/services.h"
#include "shell/core/shell.h"
#include "support/call_args.h"

namespace kv::shell {
namespace {

// A plugin that records what reached it.
class RecordingPlugin final : public Plugin {
public:
  // Holds a reference to the caller's vector, so that vector must outlive the plugin.
  explicit RecordingPlugin(std::vector<std::string>& seen) : seen_(seen) {}
  // Calls named "plugin:fs|..." are routed here.
  std::string_view name() const override { return "fs"; }
  Result<> init(App&) override { return Done{}; }
  bool handle(PluginCall& call) override {
    // Returning false for any other operation leaves the call to the shell, which then answers
    // "Command ... not found", as the granted "fs:remove" case shows.
    if (call.operation != "exists") return false;
    // Records the window label and the dumped args, e.g. "main {"path":"/tmp/x"}", which the
    // permission cases compare against.
    seen_.push_back(call.origin.window_label + " " + call.args.dump());
    call.responder.resolve("true");
    return true;
  }

private:
  std::vector<std::string>& seen_;
};

// Filled by responder_of; count is how many times the responder fired, and the tests expect
// exactly one answer per call.
struct Answer {
  bool ok = false;
  std::string payload;
  int count = 0;
};

// The shell with the program's own dispatcher and setup hook, its event and app services, one
// recording plugin, and an event delivery that records what each window's page would receive.
class ShellRouting : public ::testing::Test {
protected:
  // Only "main" and "console" are named in the capability, so any other label holds no
  // permissions. "fs:remove" is granted even though the plugin does not handle it.
  void SetUp() override {
    AppContext context;
    context.config.version = "0.0.0";
    context.capability = parse_capability(nlohmann::json::parse(R"({
      "windows": ["main", "console"],
      "permissions": ["fs:exists", "fs:remove", "event:listen", "event:unlisten", "event:emit", "app:version"]})"));
    Builder builder;
    builder.plugin(make_event_service())
        .plugin(make_app_info_service())
        .plugin(std::make_unique<RecordingPlugin>(seen_))
        .invoke_handler(&dispatch_command)
        .setup([](AppHandle& app) { return app_setup(app.state); });
    app_ = builder.build(std::move(context));
    // An ASSERT failing in SetUp ends the test before its body runs, so no test runs against an
    // app that did not start.
    ASSERT_TRUE(app_->initialise().ok());
    ASSERT_TRUE(app_->run_setup());
    // Delivery is replaced only after setup, and each event is stored as "<event> <payload>".
    // Tests strip the leading "log " with substr(4) to parse the payload.
    app_->events().set_deliver(
        [this](const std::string& label, std::string_view event, const std::string& payload) {
          delivered_[label].push_back(std::string(event) + " " + payload);
          return Result<>(Done{});
        });
  }

  // Invokes directly, without read_page_call, so the text limits and duplicate-key checks are not
  // applied. own=false stands for a page that is not the application's own. The Answer is copied
  // as soon as invoke returns, so it only shows answers given during the call.
  Answer call(const std::string& label, std::string_view command, const char* args_json = "{}",
              bool own = true) {
    auto answer = std::make_shared<Answer>();
    app_->invoke(CallOrigin{label, own}, command, kv::test::call_args(args_json), responder_of(answer));
    return *answer;
  }
  // A call message as a page sends it, read as the call channel reads it, then invoked.
  Answer send(const std::string& label, const std::string& message) {
    auto answer = std::make_shared<Answer>();
    // A refused text is answered through the same responder, so send and call report failures
    // alike.
    auto read = read_page_call(message);
    if (!read.ok())
      responder_of(answer).reject(read.error());
    else
      app_->invoke(CallOrigin{label, true}, read.value().command, std::move(read.value().args),
                   responder_of(answer));
    return *answer;
  }
  // The shared_ptr is captured by value, so the Answer stays alive as long as any copy of the
  // Responder does.
  static Responder responder_of(const std::shared_ptr<Answer>& answer) {
    return Responder([answer](bool ok, std::string p) {
      answer->ok = ok;
      answer->payload = std::move(p);
      ++answer->count;
    });
  }

  // seen_ and delivered_ are declared before app_ and so are destroyed after it; the plugin and
  // the delivery lambda refer to them.
  std::vector<std::string> seen_;
  std::map<std::string, std::vector<std::string>> delivered_;
  std::unique_ptr<App> app_;
};

TEST_F(ShellRouting, CommandsReachTheDispatcherAndUnknownNamesAreNotFound) {
  const auto ok = call("main", "loaded_results_top");
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.payload, "[]") << "the store was registered by the setup hook";
  // A different case, a trailing space, a plugin name without an operation and an empty service
  // all miss, and each is named verbatim and answered once.
  for (const char* name : {"Log", "log ", "nothing", "plugin:fs", "plugin:|exists"}) {
    const auto answer = call("main", name);
    EXPECT_FALSE(answer.ok) << name;
    EXPECT_EQ(answer.payload, std::string("Command ") + name + " not found");
    EXPECT_EQ(answer.count, 1);
  }
}

TEST_F(ShellRouting, UnknownNamesAreReportedWholeWithWhatCannotBeShownEscaped) {
  struct Case {
    std::string name, reply;
  };
  // Lengths are given where a name holds a NUL byte, which would otherwise end the literal.
  // Control bytes and bytes that are not UTF-8 are escaped, while quotes and backslashes are shown
  // as they stand. The last case is split as a plugin call and reports its escaped service name.
  const Case cases[] = {
      {std::string("log\0x", 5), "Command log\\0x not found"},
      {"log\n", "Command log\\n not found"},
      {"\x1b[31mred", "Command \\u{1b}[31mred not found"},
      {"C:\\runs \"new\"", "Command C:\\runs \"new\" not found"},
      {"bad \xff byte", "Command bad \\xff byte not found"},
      {std::string("plugin:f\0s|exists", 17), "plugin f\\0s not found"},
  };
  for (const auto& c : cases) {
    const auto answer = call("main", c.name);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.payload, c.reply) << testing::PrintToString(c.name);
  }
}

std::string repeated(std::string_view part, std::size_t times) {
  std::string text;
  // Reserving once keeps the million-value inputs (about 2 MB) from being reallocated as they
  // grow.
  text.reserve(part.size() * times);
  for (std::size_t i = 0; i < times; ++i)
    text += part;
  return text;
}

// The program's commands on a worker of their own: the caller (the window's thread) goes on at
// once, plugin calls are answered meanwhile, and the commands run and answer one at a time in
// the order they came, each log event before its command's answer.
TEST_F(ShellRouting, CommandsOnTheirWorkerAnswerInCallOrderAndLeaveTheCallerFree) {
  // The console listens first so that each "log" command sends it an event.
  ASSERT_TRUE(call("console", "plugin:event|listen", R"({"event":"log"})").ok);
  CommandQueue queue;
  // Program commands are handed to the queue's worker instead of running on the calling thread.
  app_->set_command_runner([&queue](std::function<void()> task) { queue.post(std::move(task)); });
  std::mutex mutex;
  std::vector<std::string> answers; // in the order given
  bool off_caller = true;
  const auto caller = std::this_thread::get_id();
  // Each responder appends under the mutex and also records whether any answer came on the
  // caller's thread.
  auto responder = [&](std::string name) {
    return Responder([&, name](bool ok, std::string payload) {
      const std::lock_guard guard(mutex);
      off_caller = off_caller && std::this_thread::get_id() != caller;
      answers.push_back(name + (ok ? " " : " error ") + payload);
    });
  };
  // A long command ahead of them all, held until the test lets it go.
  std::promise<void> release;
  // Because the queue runs one task at a time, this blocking task holds back every command posted
  // after it until release is set.
  queue.post([held = release.get_future().share()] { held.wait(); });

  std::vector<std::string> expected;
  // 50 rounds of three commands give 150 answers, expected in exactly this order.
  for (int i = 0; i < 50; ++i) {
    const std::string n = std::to_string(i);
    app_->invoke(CallOrigin{"main", true}, "log",
                 kv::test::call_args(R"({"message":"m)" + n + R"(","level":"info"})"), responder("log " + n));
    app_->invoke(CallOrigin{"main", true}, "loaded_results_top", kv::test::call_args("{}"),
                 responder("top " + n));
    app_->invoke(CallOrigin{"main", true}, "loaded_results_side", kv::test::call_args(R"({"y":"x"})"),
                 responder("side " + n));
    expected.push_back("log " + n + " null");
    expected.push_back("top " + n + " []");
    // Passing a string for y fails argument decoding; that error is still an answer and keeps its
    // place in the order.
    expected.push_back(
        "side " + n +
        " error invalid args `y` for command `loaded_results_side`: invalid type: string \"x\", "
        "expected i32");
  }
  {
    const std::lock_guard guard(mutex);
    EXPECT_TRUE(answers.empty()) << "a command ran beside the long one";
  }
  // A plugin call is not held up by the long command.
  const auto exists = call("main", "plugin:fs|exists", R"({"path":"/tmp"})");
  EXPECT_TRUE(exists.ok);
  EXPECT_EQ(exists.count, 1);

  release.set_value();
  // After the drain the worker has run all 150 commands, and the deliveries it made are read under
  // the same lock as the answers.
  queue.drain();
  const std::lock_guard guard(mutex);
  EXPECT_EQ(answers, expected);
  EXPECT_TRUE(off_caller) << "a command answered on the caller's thread";
  ASSERT_EQ(delivered_["console"].size(), 50u);
  for (std::size_t i = 0; i < 50; ++i) {
    // The i-th event carries the log as it was after the i-th line.
    const auto lines = nlohmann::json::parse(delivered_["console"][i].substr(4));
    ASSERT_EQ(lines.size(), i + 1);
    EXPECT_NE(lines.back().get<std::string>().find("\"message\":\"m" + std::to_string(i) + "\""),
              std::string::npos);
  }
}

TEST(CallLimits, TooLargeTooDeepOrTooManyValuedCallsAreRefusedBeforeTheyAreParsed) {
  // nested(d) gives d opening brackets followed by d closing ones, e.g. nested(2) is "[[]]".
  const auto nested = [](std::size_t depth, char open = '[', char close = ']') {
    return std::string(depth, open) + std::string(depth, close);
  };
  const std::string too_deep = "A call may nest at most 512 levels deep";
  struct Case {
    const char* name;
    std::string text;
    // Only the refusal text decides the expectation; the case name is used just in failure
    // messages.
    std::string refusal; // empty: the text may be parsed
  };
  // The object case opens one object and then 512 more, 513 levels in all. Brackets and commas
  // inside a string are not counted. An escaped quote keeps the string open, but an escaped
  // backslash closes it before the quote, so the 600 levels after it count. "[" plus 999,998 "0,"
  // plus "0]" holds 999,999 numbers and the array, exactly 1,000,000 values. max_call_bytes is
  // 67,108,864 (64 MiB): a text of that size passes, and one byte more is refused.
  const Case cases[] = {
      {"a real call", R"({"cmd":"plugin:fs|write_text_file","args":{"path":"C:\\p.kvproj","contents":"{}"}})",
       ""},
      {"512 levels", nested(512), ""},
      {"513 levels", nested(513), too_deep},
      {"513 objects", "{\"a\":" + std::string(512, '{') + std::string(513, '}'), too_deep},
      {"70,000 levels", nested(70000), too_deep},
      {"brackets in a text", "[\"" + std::string(100000, '[') + "\"]", ""},
      {"an escaped quote keeps the text open", "[\"\\\"" + std::string(1000, '[') + "\"]", ""},
      {"an escaped backslash ends before the quote", "[\"\\\\\"," + nested(600) + "]", too_deep},
      {"a million values", "[" + repeated("0,", 999998) + "0]", ""},
      {"a value more", "[" + repeated("0,", 999999) + "0]",
       "A call may hold at most 1000000 values; this one holds 1000001"},
      {"empty objects", "[" + repeated("{},", 600000) + "{}]",
       "A call may hold at most 1000000 values; this one holds 1200003"},
      {"commas in a text", "[\"" + std::string(3000000, ',') + "\"]", ""},
      {"64 MiB", std::string(max_call_bytes, ' '), ""},
      {"a byte more", std::string(max_call_bytes + 1, ' '),
       "A call may hold at most 67108864 bytes; this one holds 67108865"},
  };
  for (const auto& c : cases) {
    // Only the limits are checked here; the text is not parsed.
    const auto checked = check_call_text(c.text);
    if (c.refusal.empty())
      EXPECT_TRUE(checked.ok()) << c.name << ": " << checked.error();
    else
      EXPECT_EQ(checked.ok() ? "" : checked.error(), c.refusal) << c.name;
  }
}

// What a JSON reader refuses is named, with where it stands (counted from 1), instead of being
// taken for a call without a command.
TEST(CallText, AValueThatIsNoJsonIsNamedWithItsPlace) {
  // 400 digits overflow a double; the refusal quotes the first 40 and then the full length.
  const std::string digits = repeated("1234567890", 40);
  struct Case {
    std::string text;
    std::string value;   // the refused value, as it stands in the text
    std::string refusal; // before " at byte <n>"
    std::string why = "";
  };
  const std::string finite = "A call may hold only finite numbers; this one holds ";
  const std::string range =
      "A call may hold only numbers within the range of a 64-bit float; this one holds ";
  const std::string text = "A call holds a malformed text";
  const Case cases[] = {
      {R"({"cmd":"loaded_results_side","args":{"y":NaN}})", "NaN", finite + "NaN"},
      {R"({"cmd":"log","args":{"message":"m","level":Infinity}})", "Infinity", finite + "Infinity"},
      {R"({"cmd":"loaded_results_front","args":{"x":-Infinity}})", "-Infinity", finite + "-Infinity"},
      {R"({"cmd":"loaded_results_side","args":{"y":1e400}})", "1e400", range + "1e400"},
      {R"({"cmd":"loaded_results_side","args":{"y":-2.5E+999}})", "-2.5E+999", range + "-2.5E+999"},
      {"{\"cmd\":\"loaded_results_side\",\"args\":{\"y\":" + digits + "}}", digits,
       range + digits.substr(0, 40) + "... (400 characters)"},
      {R"({"cmd":"log","args":{"message":"\ud800","level":"info"}})", R"("\ud800")", text,
       ": a lone half of a surrogate pair"},
      {R"({"cmd":"log","args":{"message":"a\udc00b","level":"info"}})", R"("a\udc00b")", text,
       ": a lone half of a surrogate pair"},
      {"{\"cmd\":\"log\",\"args\":{\"message\":\"a\xff\",\"level\":\"info\"}}", "\"a\xff\"", text,
       ": bytes that are no UTF-8"},
      {R"({"cmd":"log","args":{"message":"\q"}})", R"("\q")", text, ": an escape that JSON does not know"},
      {R"({"cmd":"log",})", "}", "A call must be a JSON text; this one is not"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The expected position is the first occurrence of the refused value, counted from 1; for a
    // bad string it is the string's opening quote.
    const auto at = c.text.find(c.value);
    ASSERT_NE(at, std::string::npos);
    const auto read = read_page_call(c.text);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), c.refusal + " at byte " + std::to_string(at + 1) + c.why);
  }
  // JSON that is a call in all but its command, and numbers at the ends of the range.
  for (const char* body : {"[1,2]", R"({"args":{}})", R"({"cmd":3})", "null"}) {
    const auto read = read_page_call(body);
    EXPECT_EQ(read.ok() ? "" : read.error(), "A call must name its command") << body;
  }
  // Numbers at the extremes of a double are accepted: the largest finite value and the smallest
  // subnormal.
  const auto largest =
      read_page_call(R"({"cmd":"log","args":{"a":1.7976931348623157e308,"b":-1e308,"c":5e-324}})");
  ASSERT_TRUE(largest.ok()) << largest.error();
  EXPECT_EQ(largest.value().args.value["a"].get<double>(), 1.7976931348623157e308);
}

TEST_F(ShellRouting, AKeyGivenTwiceInOneObjectIsRefusedBeforeDispatch) {
  // The reader would keep the last of them: the command run would not be the one named first.
  struct Case {
    std::string message;
    std::string key;
  };
  // Repetitions are found at any depth, inside arrays of objects, for the empty key and for a key
  // holding a NUL byte. The key is quoted with quoted_text in the refusal.
  const Case cases[] = {
      {R"({"cmd":"loaded_results_top","cmd":"nothing"})", "cmd"},
      {R"({"cmd":"log","args":{"message":"a","level":"info"},"args":{"message":"b","level":"info"}})",
       "args"},
      {R"({"cmd":"log","args":{"message":"a","level":"info","message":"b"}})", "message"},
      {R"({"cmd":"log","args":{"message":"a","level":"info","x":[{"k":1},{"k":2,"k":3}]}})", "k"},
      {R"({"cmd":"log","canTake":false,"canTake":true})", "canTake"},
      {R"({"cmd":"plugin:fs|exists","args":{"path":"/a","path":"/b"}})", "path"},
      {R"({"cmd":"plugin:fs|exists","cmd":"plugin:fs|remove","args":{"path":"/a"}})", "cmd"},
      {R"({"cmd":"log","args":{"":1,"":2}})", ""},
      {"{\"cmd\":\"log\",\"args\":{\"a\\u0000\":1,\"a\\u0000\":2}}", std::string("a\0", 2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const auto answer = send("main", c.message);
    EXPECT_EQ(answer.count, 1);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.payload, "A call may give each key of an object once; this one gives " +
                                  quoted_text(c.key) + " more than once");
  }
  // The refused "plugin:fs|exists" call with two paths did not reach the plugin either.
  EXPECT_TRUE(seen_.empty()) << "nothing reached the plugin";
  // A well-formed call then does reach it, so the empty record above comes from the refusals.
  EXPECT_TRUE(send("main", R"({"cmd":"plugin:fs|exists","args":{"path":"/a"}})").ok);
  EXPECT_EQ(seen_.size(), 1u);
  // The same key in different objects, and keys that differ only in case, are no repetition.
  const auto read = read_page_call(
      R"({"cmd":"log","args":{"message":"a","level":"info","x":[{"k":1},{"k":2}],"K":{"k":3}}})");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value().command, "log");
  EXPECT_EQ(read.value().args.value["x"][1]["k"], 2);
}

TEST_F(ShellRouting, AnEventPayloadNestedBeyondTheLimitNeverReachesTheEventService) {
  // Parsed, such a payload would be written out again for the event, one stack frame a level.
  const std::string payload = std::string(70000, '[') + std::string(70000, ']');
  const auto answer =
      send("main", R"({"cmd":"plugin:event|emit","args":{"event":"log","payload":)" + payload + "}}");
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.payload, "A call may nest at most 512 levels deep") << "refused before it is parsed";
  EXPECT_TRUE(delivered_.empty());
}

TEST_F(ShellRouting, ServiceCallsNeedTheGrantAndAWindowOfTheCapability) {
  struct Case {
    const char* label;
    bool own;
    const char* command;
    bool ok;
    const char* error;
  };
  // mkdir is not granted, so it is refused by name. remove is granted but the plugin declines it,
  // so it is not found. No shell service is registered. A window outside the capability is refused
  // even for a program command. Calls not from the application's own pages are refused whatever
  // they name.
  const Case cases[] = {
      {"main", true, "plugin:fs|exists", true, ""},
      {"console", true, "plugin:fs|exists", true, ""},
      {"main", true, "plugin:fs|mkdir", false, "fs:mkdir not allowed"},
      {"main", true, "plugin:fs|remove", false,
       "Command plugin:fs|remove not found"}, // granted, unknown to it
      {"main", true, "plugin:shell|spawn", false, "plugin shell not found"},
      {"other", true, "plugin:fs|exists", false, "Window \"other\" holds no permissions"},
      {"other", true, "log", false, "Window \"other\" holds no permissions"},
      {"main", false, "plugin:fs|exists", false, "Calls are accepted only from the application's own pages"},
      {"main", false, "refresh", false, "Calls are accepted only from the application's own pages"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.label) + " " + c.command);
    // Cleared for each case, so the check below sees only this call's effect on the plugin.
    seen_.clear();
    const auto answer = call(c.label, c.command, R"({"path":"/tmp/x"})", c.own);
    EXPECT_EQ(answer.ok, c.ok) << answer.payload;
    EXPECT_EQ(answer.count, 1);
    if (!c.ok) {
      EXPECT_EQ(answer.payload, c.error);
      EXPECT_TRUE(seen_.empty()) << "a refused call runs nothing";
    } else {
      EXPECT_EQ(seen_, (std::vector<std::string>{std::string(c.label) + R"( {"path":"/tmp/x"})"}));
    }
  }
}

TEST_F(ShellRouting, LogEventsReachOnlyListeningWindowsWithTheWholeLog) {
  // The answer's payload is the listener id, reused as a JSON value in the unlisten args below.
  const auto listen = call("console", "plugin:event|listen", R"({"event":"log"})");
  ASSERT_TRUE(listen.ok) << listen.payload;
  ASSERT_TRUE(call("main", "log", R"({"message":"<b>&","level":"info"})").ok);
  ASSERT_TRUE(call("main", "log", R"({"message":"second","level":"debug"})").ok);
  // Delivery follows the listener, not the window that logged.
  EXPECT_TRUE(delivered_["main"].empty()) << "the main window does not listen";
  ASSERT_EQ(delivered_["console"].size(), 2u);
  // The second event carries both lines logged so far, each as a JSON text of its own.
  const auto payload = nlohmann::json::parse(delivered_["console"][1].substr(4));
  ASSERT_EQ(payload.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(payload[0].get<std::string>())["message"], "<b>&");
  EXPECT_EQ(nlohmann::json::parse(payload[1].get<std::string>())["level"], "debug");

  // Another window cannot end the console's listener; the console itself can.
  const std::string id_args = R"({"id":)" + listen.payload + "}";
  // Unlisten from another window is answered ok, yet the console keeps its listener, as the count
  // rising to 3 after refresh shows.
  ASSERT_TRUE(call("main", "plugin:event|unlisten", id_args.c_str()).ok);
  ASSERT_TRUE(call("main", "refresh").ok);
  EXPECT_EQ(delivered_["console"].size(), 3u);
  // Once the console ends its own listener, the next refresh delivers nothing more to it.
  ASSERT_TRUE(call("console", "plugin:event|unlisten", id_args.c_str()).ok);
  ASSERT_TRUE(call("main", "refresh").ok);
  EXPECT_EQ(delivered_["console"].size(), 3u);
}

TEST_F(ShellRouting, AReplacedPageLosesItsListeners) {
  ASSERT_TRUE(call("console", "plugin:event|listen", R"({"event":"log"})").ok);
  // forget_window drops every listener the console registered.
  app_->events().forget_window("console");
  ASSERT_TRUE(call("main", "refresh").ok);
  EXPECT_TRUE(delivered_["console"].empty());
}

// Rows go to the channel's rows sink when it has one, as their JSON text otherwise; either
// way the call is answered once.
TEST(ResponderRows, GoToTheRowsSinkOrAsTheirText) {
  std::vector<std::string> texts;
  std::vector<FloatRows> rows;
  auto text_sink = [&texts](bool ok, std::string payload) {
    texts.push_back((ok ? "" : "error ") + payload);
  };
  {
    Responder responder(text_sink, [&rows](FloatRows r) { rows.push_back(std::move(r)); });
    // A moved-from Responder counts as answered, so it cannot answer a second time.
    Responder moved(std::move(responder));
    EXPECT_TRUE(responder.answered());
    // The first answer wins: the later resolve, reject and resolve_rows are dropped, so the rows
    // sink gets one entry and the text sink none.
    moved.resolve_rows({3, {1.0f, 2.0f, 0.5f}});
    moved.resolve("null");
    moved.reject("late");
    moved.resolve_rows({1, {}});
    EXPECT_TRUE(moved.answered());
  }
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].width, 3u);
  EXPECT_EQ(rows[0].values, (std::vector<float>{1.0f, 2.0f, 0.5f}));
  EXPECT_TRUE(texts.empty());
  {
    Responder responder(text_sink);
    // With no rows sink, the rows are sent as JSON text, split into rows of width 3:
    // "[[1.0,2.0,0.5]]". The second resolve_rows is dropped.
    responder.resolve_rows({3, {1.0f, 2.0f, 0.5f}});
    responder.resolve_rows({1, {}});
  }
  {
    Responder responder(text_sink, [&rows](FloatRows r) { rows.push_back(std::move(r)); });
    // A reject given first keeps the later rows from reaching the rows sink, so its size stays 1.
    responder.reject("refused");
    responder.resolve_rows({1, {1.0f}});
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"[[1.0,2.0,0.5]]", "error refused"}));
  EXPECT_EQ(rows.size(), 1u);
}

TEST(PluginCommandNames, SplitIntoServiceAndOperation) {
  std::string service, op;
  EXPECT_TRUE(split_plugin_command("plugin:fs|read_text_file", service, op));
  EXPECT_EQ(service, "fs");
  EXPECT_EQ(op, "read_text_file");
  // Refused forms are: no "plugin:" prefix, no "|" separator, an empty service, an empty
  // operation, and a prefix in a different case.
  for (const char* bad : {"fs|read", "plugin:fs", "plugin:|x", "plugin:fs|", "Plugin:fs|x"})
    EXPECT_FALSE(split_plugin_command(bad, service, op)) << bad;
}

class FailingPlugin final : public Plugin {
public:
  std::string_view name() const override { return "opener"; }
  // Its init always fails, so any app built with it cannot finish initialise.
  Result<> init(App&) override { return Failure{"no file manager"}; }
  bool handle(PluginCall&) override { return false; }
};

TEST(ShellBuild, TheFirstFailingPluginEndsInitialisation) {
  std::vector<std::string> seen;
  Builder builder;
  builder.plugin(std::make_unique<FailingPlugin>()).plugin(std::make_unique<RecordingPlugin>(seen));
  auto app = builder.build(AppContext{});
  const auto started = app->initialise();
  ASSERT_FALSE(started.ok());
  // The failure names the plugin, as "<name>: <reason>".
  EXPECT_EQ(started.error(), "opener: no file manager");
}

} // namespace
} // namespace kv::shell
