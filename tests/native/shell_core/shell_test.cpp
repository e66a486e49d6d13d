#include <gtest/gtest.h>

#include <map>

#include "app/dispatcher.h"
#include "app/setup.h"
#include "shell/core/services/services.h"
#include "shell/core/shell.h"
#include "support/call_args.h"

namespace kv::shell {
namespace {

// A plugin that records what reached it.
class RecordingPlugin final : public Plugin {
public:
  explicit RecordingPlugin(std::vector<std::string>& seen) : seen_(seen) {}
  std::string_view name() const override { return "fs"; }
  Result<> init(App&) override { return Done{}; }
  bool handle(PluginCall& call) override {
    if (call.operation != "exists") return false;
    seen_.push_back(call.origin.window_label + " " + call.args.dump());
    call.responder.resolve("true");
    return true;
  }

private:
  std::vector<std::string>& seen_;
};

struct Answer {
  bool ok = false;
  std::string payload;
  int count = 0;
};

// The shell with the program's own dispatcher and setup hook, its event and app services, one
// recording plugin, and an event delivery that records what each window's page would receive.
class ShellRouting : public ::testing::Test {
protected:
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
    ASSERT_TRUE(app_->initialise().ok());
    ASSERT_TRUE(app_->run_setup());
    app_->events().set_deliver(
        [this](const std::string& label, std::string_view event, const std::string& payload) {
          delivered_[label].push_back(std::string(event) + " " + payload);
          return Result<>(Done{});
        });
  }

  Answer call(const std::string& label, std::string_view command, const char* args_json = "{}",
              bool own = true) {
    auto answer = std::make_shared<Answer>();
    app_->invoke(CallOrigin{label, own}, command, kv::test::call_args(args_json), responder_of(answer));
    return *answer;
  }
  // A call message as a page sends it, read as the call channel reads it, then invoked.
  Answer send(const std::string& label, const std::string& message) {
    auto answer = std::make_shared<Answer>();
    auto read = read_page_call(message);
    if (!read.ok())
      responder_of(answer).reject(read.error());
    else
      app_->invoke(CallOrigin{label, true}, read.value().command, std::move(read.value().args),
                   responder_of(answer));
    return *answer;
  }
  static Responder responder_of(const std::shared_ptr<Answer>& answer) {
    return Responder([answer](bool ok, std::string p) {
      answer->ok = ok;
      answer->payload = std::move(p);
      ++answer->count;
    });
  }

  std::vector<std::string> seen_;
  std::map<std::string, std::vector<std::string>> delivered_;
  std::unique_ptr<App> app_;
};

TEST_F(ShellRouting, CommandsReachTheDispatcherAndUnknownNamesAreNotFound) {
  const auto ok = call("main", "loaded_results_top");
  EXPECT_TRUE(ok.ok);
  EXPECT_EQ(ok.payload, "[]") << "the store was registered by the setup hook";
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

TEST(CallLimits, TooLargeOrTooDeepCallsAreRefusedBeforeTheyAreParsed) {
  const auto nested = [](std::size_t depth, char open = '[', char close = ']') {
    return std::string(depth, open) + std::string(depth, close);
  };
  const std::string too_deep = "A call may nest at most 512 levels deep";
  struct Case {
    const char* name;
    std::string text;
    std::string refusal; // empty: the text may be parsed
  };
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
      {"64 MiB", std::string(max_call_bytes, ' '), ""},
      {"a byte more", std::string(max_call_bytes + 1, ' '),
       "A call may hold at most 67108864 bytes; this one holds 67108865"},
  };
  for (const auto& c : cases) {
    const auto checked = check_call_text(c.text);
    if (c.refusal.empty())
      EXPECT_TRUE(checked.ok()) << c.name << ": " << checked.error();
    else
      EXPECT_EQ(checked.ok() ? "" : checked.error(), c.refusal) << c.name;
  }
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
  const auto listen = call("console", "plugin:event|listen", R"({"event":"log"})");
  ASSERT_TRUE(listen.ok) << listen.payload;
  ASSERT_TRUE(call("main", "log", R"({"message":"<b>&","level":"info"})").ok);
  ASSERT_TRUE(call("main", "log", R"({"message":"second","level":"debug"})").ok);
  EXPECT_TRUE(delivered_["main"].empty()) << "the main window does not listen";
  ASSERT_EQ(delivered_["console"].size(), 2u);
  const auto payload = nlohmann::json::parse(delivered_["console"][1].substr(4));
  ASSERT_EQ(payload.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(payload[0].get<std::string>())["message"], "<b>&");
  EXPECT_EQ(nlohmann::json::parse(payload[1].get<std::string>())["level"], "debug");

  // Another window cannot end the console's listener; the console itself can.
  const std::string id_args = R"({"id":)" + listen.payload + "}";
  ASSERT_TRUE(call("main", "plugin:event|unlisten", id_args.c_str()).ok);
  ASSERT_TRUE(call("main", "refresh").ok);
  EXPECT_EQ(delivered_["console"].size(), 3u);
  ASSERT_TRUE(call("console", "plugin:event|unlisten", id_args.c_str()).ok);
  ASSERT_TRUE(call("main", "refresh").ok);
  EXPECT_EQ(delivered_["console"].size(), 3u);
}

TEST_F(ShellRouting, AReplacedPageLosesItsListeners) {
  ASSERT_TRUE(call("console", "plugin:event|listen", R"({"event":"log"})").ok);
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
    Responder moved(std::move(responder));
    EXPECT_TRUE(responder.answered());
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
    responder.resolve_rows({3, {1.0f, 2.0f, 0.5f}});
    responder.resolve_rows({1, {}});
  }
  {
    Responder responder(text_sink, [&rows](FloatRows r) { rows.push_back(std::move(r)); });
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
  for (const char* bad : {"fs|read", "plugin:fs", "plugin:|x", "plugin:fs|", "Plugin:fs|x"})
    EXPECT_FALSE(split_plugin_command(bad, service, op)) << bad;
}

class FailingPlugin final : public Plugin {
public:
  std::string_view name() const override { return "opener"; }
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
  EXPECT_EQ(started.error(), "opener: no file manager");
}

} // namespace
} // namespace kv::shell
