#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/host.h"
#include "support/stored_grids.h"

namespace kv::test {
namespace {

// A load of one position's A-scan.
results::LoadedGrid one_scan(std::int64_t x, std::int64_t y, const std::vector<float>& values) {
  return compact_grid(axis_of(x, 1, 1), axis_of(y, 1, 1), values.size(), values);
}

constexpr const char* kEmptyMetadata =
    R"({"wavespeeds":{"compressional":0.0,"shear":0.0},"coordinates":{"x":{"start":0.0,"end":0.0,"increment":0.0},"y":{"start":0.0,"end":0.0,"increment":0.0}},"probe":{"frequency":0.0,"bandwidth":0.0,"couplant":0.0,"trueAngle":null,"waveProperties":null,"immersionProperties":null,"focalDistance":null},"defect":{"spherical_cavity":null,"spherical_inclusion":null,"circular_crack":null,"spheroidal_cavity":null,"rectangular_crack":null,"strip_like_crack":null,"side_drilled_hole":null,"surface_breaking_strip_like_crack":null},"calibration":{"diameter":0.0,"depth":0.0},"frequencies":0.0,"timegate":{"start":0.0,"end":0.0,"increment":0.0},"accuracy":0.0,"maxOutput":0.0,"amplitude":0.0,"samples":0})";

TEST(Dispatcher, ANewStoreAnswersTheEmptyRecordAndEmptyLists) {
  Host host;
  const auto metadata = host.call("loaded_results_metadata");
  EXPECT_TRUE(metadata.ok);
  EXPECT_EQ(metadata.payload, kEmptyMetadata);

  for (auto [command, args] : {std::pair{"loaded_results_top", "{}"},
                               {"loaded_results_signal", R"({"x":0,"y":0})"},
                               {"loaded_results_side", R"({"y":-10})"},
                               {"loaded_results_front", R"({"x":12})"}}) {
    const auto answer = host.call(command, args);
    EXPECT_TRUE(answer.handled && answer.ok) << command;
    EXPECT_EQ(answer.payload, "[]") << command;
  }
}

TEST(Dispatcher, CommandsWithoutKeysAcceptAnyArguments) {
  Host host;
  for (const char* command : {"refresh", "loaded_results_metadata", "loaded_results_top"}) {
    for (auto args :
         {kv::test::call_args("[1,2]"), kv::test::call_args("null"), shell::InvokeArgs::bytes()}) {
      const auto answer = host.call(command, args);
      EXPECT_TRUE(answer.ok) << command << ": " << answer.payload;
    }
  }
}

TEST(Dispatcher, SelectsOnlyExactNamesAndLeavesOthersToTheShell) {
  Host host;
  for (const char* name : {"Log", "log ", " log", "lo", "results_load_", "", "LOADED_RESULTS_TOP"}) {
    const auto answer = host.call(name, R"({"message":"m","level":"info"})");
    EXPECT_FALSE(answer.handled) << '"' << name << '"';
    EXPECT_FALSE(answer.answered) << '"' << name << '"';
  }
  EXPECT_EQ(shell::command_not_found("Log"), "Command Log not found");
  EXPECT_TRUE(host.store().logs.empty());
  EXPECT_TRUE(host.events.sent.empty());
}

struct ArgCase {
  const char* command;
  const char* body; // nullptr: a bytes payload
  const char* error;
};

TEST(Dispatcher, ArgumentErrorsNameTheFirstFailingKey) {
  const ArgCase cases[] = {
      {"log", R"({"message":"m"})",
       "invalid args `level` for command `log`: command log missing required key level"},
      {"log", R"({})", "invalid args `message` for command `log`: command log missing required key message"},
      {"log", R"([1,2])",
       "invalid args `message` for command `log`: command log missing required key message"},
      {"log", R"(42)", "invalid args `message` for command `log`: command log missing required key message"},
      {"log", nullptr,
       "invalid args `message` for command `log`: command log expected a value for key message but the IPC "
       "call "
       "used a bytes payload"},
      {"log", R"({"message":5,"level":"info"})",
       "invalid args `message` for command `log`: invalid type: integer `5`, expected a string"},
      {"log", R"({"message":"m","level":null})",
       "invalid args `level` for command `log`: invalid type: null, expected a string"},
      {"log", R"({"message":"m","level":true})",
       "invalid args `level` for command `log`: invalid type: boolean `true`, expected a string"},
      {"log", R"({"message":["a"],"level":"x"})",
       "invalid args `message` for command `log`: invalid type: sequence, expected a string"},
      {"log", R"({"message":{"a":1},"level":"x"})",
       "invalid args `message` for command `log`: invalid type: map, expected a string"},
      {"loaded_results_side", R"({"y":2.5})",
       "invalid args `y` for command `loaded_results_side`: invalid type: floating point `2.5`, expected "
       "i32"},
      {"loaded_results_side", R"({"y":2.0})",
       "invalid args `y` for command `loaded_results_side`: invalid type: floating point `2.0`, expected "
       "i32"},
      {"loaded_results_side", R"({"y":1e2})",
       "invalid args `y` for command `loaded_results_side`: invalid type: floating point `100.0`, expected "
       "i32"},
      {"loaded_results_front", R"({"x":"3"})",
       "invalid args `x` for command `loaded_results_front`: invalid type: string \"3\", expected i32"},
      {"loaded_results_front", R"({"x":"a\"b\\c\n"})",
       "invalid args `x` for command `loaded_results_front`: invalid type: string \"a\\\"b\\\\c\\n\", "
       "expected i32"},
      {"loaded_results_front", R"({"x":null})",
       "invalid args `x` for command `loaded_results_front`: invalid type: null, expected i32"},
      {"loaded_results_front", R"({"x":2147483648})",
       "invalid args `x` for command `loaded_results_front`: invalid value: integer `2147483648`, expected "
       "i32"},
      {"loaded_results_front", R"({"x":-2147483649})",
       "invalid args `x` for command `loaded_results_front`: invalid value: integer `-2147483649`, expected "
       "i32"},
      {"loaded_results_front", R"({"x":18446744073709551615})",
       "invalid args `x` for command `loaded_results_front`: invalid value: integer `18446744073709551615`, "
       "expected i32"},
      {"loaded_results_front", R"({"x":18446744073709551616})",
       "invalid args `x` for command `loaded_results_front`: invalid type: floating point "
       "`18446744073709552000.0`, "
       "expected i32"},
      {"loaded_results_signal", R"({"y":1})",
       "invalid args `x` for command `loaded_results_signal`: command loaded_results_signal missing required "
       "key x"},
      {"loaded_results_signal", R"({"x":1})",
       "invalid args `y` for command `loaded_results_signal`: command loaded_results_signal missing required "
       "key y"},
      {"loaded_results_signal", R"({"x":1.5,"y":"bad"})",
       "invalid args `x` for command `loaded_results_signal`: invalid type: floating point `1.5`, expected "
       "i32"},
  };
  for (const auto& c : cases) {
    Host host;
    const auto answer =
        host.call(c.command, c.body ? kv::test::call_args(c.body) : shell::InvokeArgs::bytes());
    EXPECT_TRUE(answer.handled) << c.command << " " << (c.body ? c.body : "bytes");
    EXPECT_FALSE(answer.ok) << c.command << " " << (c.body ? c.body : "bytes");
    EXPECT_EQ(answer.payload, c.error);
    EXPECT_EQ(answer.answers, 1);
    // A refused call changes nothing and sends nothing.
    EXPECT_TRUE(host.store().logs.empty());
    EXPECT_TRUE(host.events.sent.empty());
    EXPECT_TRUE(host.lock_free());
  }
}

TEST(Dispatcher, ArgumentsAcceptedAtTheirLimitsAndExtraKeysIgnored) {
  Host host;
  host.store().results.add_grid(one_scan(-2147483648LL, 2147483647LL, {1.5f, -0.25f}));
  const auto answer =
      host.call("loaded_results_signal", R"({"x":-2147483648,"y":2147483647,"state":"ignored","z":[1]})");
  EXPECT_TRUE(answer.ok) << answer.payload;
  EXPECT_EQ(answer.payload, "[1.5,-0.25]");
}

// A page call whose text is not JSON never reaches the dispatcher (the call channel refuses it);
// one sent as bytes does, and is refused where a key needs a value.
TEST(Dispatcher, ABytesPayloadIsRefusedWhereAKeyNeedsAValue) {
  Host host;
  const auto answer = host.call("log", shell::InvokeArgs::bytes());
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.payload,
            "invalid args `message` for command `log`: command log expected a value for key message "
            "but the IPC call used a bytes payload");
  EXPECT_TRUE(host.store().logs.empty());
}

TEST(Dispatcher, ViewQueriesAnswerWhatIsStoredUnderTheirKeys) {
  Host host;
  auto& store = host.store();
  store.results.top = {{-1, 0, 0.5f}, {0, 0, 0.25f}};
  store.results.add_grid(one_scan(-4, 6, {0.5f, -0.25f, 0.0f, std::nanf("")}));
  store.results.add_grid(compact_grid(axis_of(-4, 2, 2), axis_of(-10, 1, 1), 2, {1.0f, 2.5f, -0.5f, 0.0f}));
  store.results.add_grid(one_scan(12, 6, {0.0f, 0.0f, -1.0f}));

  EXPECT_EQ(host.call("loaded_results_top").payload, "[[-1.0,0.0,0.5],[0.0,0.0,0.25]]");
  EXPECT_EQ(host.call("loaded_results_signal", R"({"x":-4,"y":6})").payload, "[0.5,-0.25,0.0,null]");
  EXPECT_EQ(host.call("loaded_results_signal", R"({"x":6,"y":-4})").payload, "[]");
  EXPECT_EQ(host.call("loaded_results_side", R"({"y":-10})").payload,
            "[[-4.0,0.0,1.0],[-4.0,1.0,2.5],[-2.0,0.0,-0.5],[-2.0,1.0,0.0]]");
  EXPECT_EQ(host.call("loaded_results_front", R"({"x":12})").payload,
            "[[6.0,0.0,0.0],[6.0,1.0,0.0],[6.0,2.0,-1.0]]");
  EXPECT_EQ(host.call("loaded_results_front", R"({"x":-12})").payload, "[]");
  EXPECT_TRUE(host.lock_free());
}

TEST(Dispatcher, MetadataShowsPresentPartsAndNullForNonFiniteValues) {
  Host host;
  auto& m = host.store().results.metadata;
  m.defect.side_drilled_hole = results::SideDrilledHole{{0.0f, -2.5f}, 15.0f, 1.5f};
  m.probe.waveProperties = results::WaveProperties{2, 45.0f, {}, {10.0f, 10.0f}, 0.0f, {}};
  m.frequencies = 64;
  m.accuracy = 3;
  m.samples = 512;
  m.maxOutput = std::numeric_limits<float>::infinity();
  m.probe.trueAngle = 44.5f;
  const auto json = host.call("loaded_results_metadata").payload;
  EXPECT_NE(json.find(R"("side_drilled_hole":{"position":{"x":0.0,"y":-2.5},"depth":15.0,"diameter":1.5})"),
            std::string::npos);
  EXPECT_NE(
      json.find(
          R"("waveProperties":{"typeOfProbe":2,"angle":45.0,"elements":{"x":0.0,"y":0.0},"size":{"x":10.0,"y":10.0},"rotation":0.0,"nearfield":{"length":0.0,"wavelength":0.0}})"),
      std::string::npos);
  EXPECT_NE(json.find(R"("trueAngle":44.5,)"), std::string::npos);
  EXPECT_NE(json.find(R"("frequencies":64.0,)"), std::string::npos);
  EXPECT_NE(json.find(R"("accuracy":3.0,"maxOutput":null,"amplitude":0.0,"samples":512})"),
            std::string::npos);
  EXPECT_NE(json.find(R"("spherical_cavity":null)"), std::string::npos);
  EXPECT_NE(json.find(R"("focalDistance":null)"), std::string::npos);
  EXPECT_TRUE(nlohmann::json::accept(json));
}

TEST(Setup, ASecondRegistrationKeepsTheFirstStore) {
  Host host;
  host.store().logs.push_back("kept");
  EXPECT_TRUE(app_setup(host.state));
  ASSERT_EQ(host.store().logs.size(), 1u);
  EXPECT_EQ(host.store().logs[0], "kept");
  EXPECT_EQ(host.store().compression_method, archive::CompressionMethod::Bzip2);
}

} // namespace
} // namespace kv::test
