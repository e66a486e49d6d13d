/*
 * Tests the command dispatcher through a test host, whose call routes a name and arguments and
 * reports handled, answered, ok, payload and a count of answers. A table of the ten commands
 * drives generic checks: the order of keys, refusals by kind, and which commands wait for the
 * store's lock. Separate tests pin several other behaviours: the exact argument-error texts,
 * exact-name selection, the JSON the view queries build from grids placed in the store, the
 * metadata record, and that a second setup keeps the first store.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "contract/records.h"
#include "support/host.h"
#include "support/stored_grids.h"

namespace kv::test {
namespace {

// A load of one position's A-scan.
results::LoadedGrid one_scan(std::int64_t x, std::int64_t y, const std::vector<float>& values) {
  // A grid one position wide at (x, y) with values.size() samples, so loaded_results_signal at (x,
  // y) answers values.
  return compact_grid(axis_of(x, 1, 1), axis_of(y, 1, 1), values.size(), values);
}

TEST(Dispatcher, ANewStoreAnswersTheEmptyRecordAndEmptyLists) {
  Host host;
  // A store nothing was loaded into answers the contract's empty metadata record.
  const auto metadata = host.call("loaded_results_metadata");
  EXPECT_TRUE(metadata.ok);
  EXPECT_EQ(metadata.payload, contract::loaded_results_metadata_empty);

  // Even with coordinates given, every view query on an empty store answers an empty list.
  for (auto [command, args] : {std::pair{"loaded_results_top", "{}"},
                               {"loaded_results_signal", R"({"x":0,"y":0})"},
                               {"loaded_results_side", R"({"y":-10})"},
                               {"loaded_results_front", R"({"x":12})"}}) {
    const auto answer = host.call(command, args);
    EXPECT_TRUE(answer.handled && answer.ok) << command;
    EXPECT_EQ(answer.payload, "[]") << command;
  }
}

// The ten commands as the pages see them: each key in the order it is taken with the text that
// names its kind, arguments that pass, and whether the command waits for the store's lock.
struct RouteRow {
  // The command name as the pages send it.
  const char* command;
  std::vector<std::pair<const char*, const char*>> keys; // key, the kind's wanted text
  // JSON with every key valid. Its paths may not exist, so the call can still fail, but never on
  // its arguments.
  const char* accepted;
  // True when the call must block while another thread holds the store's lock. In this table only
  // import_bzip2 is false.
  bool waits_for_lock;
};

const RouteRow kRoutes[] = {
    {"log", {{"message", "a string"}, {"level", "a string"}}, R"({"message":"m","level":"info"})", true},
    {"refresh", {}, "{}", true},
    {"results_load",
     {{"path", "a string"}, {"downsample", "usize"}},
     R"({"path":"/nonexistent/kelvara-run","downsample":1})",
     true},
    {"loaded_results_metadata", {}, "{}", true},
    {"loaded_results_top", {}, "{}", true},
    {"loaded_results_signal", {{"x", "i32"}, {"y", "i32"}}, R"({"x":0,"y":0})", true},
    {"loaded_results_side", {{"y", "i32"}}, R"({"y":0})", true},
    {"loaded_results_front", {{"x", "i32"}}, R"({"x":0})", true},
    {"export_bzip2",
     {{"roots", "a sequence"}, {"destinationFile", "a string"}},
     R"({"roots":["/nonexistent/kelvara-project"],"destinationFile":"/nonexistent/kelvara.bzip2"})",
     true},
    {"import_bzip2",
     {{"archiveFile", "a string"}, {"destinationFolder", "a string"}},
     R"({"archiveFile":"/nonexistent/kelvara.bzip2","destinationFolder":"/nonexistent/kelvara"})",
     false},
};

// For each command, keys are found missing one at a time in table order, then each is given a
// wrong kind, and finally the accepted arguments are sent.
TEST(Dispatcher, EveryCommandTakesItsKeysInOrderWithTheirKinds) {
  for (const auto& row : kRoutes) {
    SCOPED_TRACE(row.command);
    const auto accepted = nlohmann::json::parse(row.accepted);
    ASSERT_EQ(accepted.size(), row.keys.size());
    const std::string prefix = std::string("for command `") + row.command + "`: ";
    // With only the keys before it, each key is the one found missing.
    nlohmann::json given = nlohmann::json::object();
    for (const auto& [key, wanted] : row.keys) {
      Host host;
      const auto answer = host.call(row.command, given);
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.payload, std::string("invalid args `") + key + "` " + prefix + "command " +
                                    row.command + " missing required key " + key);
      given[key] = accepted[key];
    }
    // A value of another kind is refused by the kind's own words.
    for (const auto& [key, wanted] : row.keys) {
      Host host;
      auto wrong = accepted;
      // No kind in the table accepts a boolean, so each refusal shows that key's expected kind.
      wrong[key] = true;
      const auto answer = host.call(row.command, wrong);
      EXPECT_EQ(answer.payload, std::string("invalid args `") + key + "` " + prefix +
                                    "invalid type: boolean `true`, expected " + wanted);
    }
    Host host;
    const auto answer = host.call(row.command, accepted);
    EXPECT_TRUE(answer.handled);
    EXPECT_EQ(answer.answers, 1);
    // rfind at position 0 tests for the prefix. The call may fail, but not as an argument error.
    EXPECT_EQ(answer.payload.rfind("invalid args", 0), std::string::npos) << answer.payload;
  }
}

// A command that needs the store waits while another thread holds its lock; the import runs
// beside it. A command that took no lock would answer while the lock is held.
TEST(Dispatcher, OnlyTheImportRunsWhileTheStoresLockIsHeld) {
  for (const auto& row : kRoutes) {
    SCOPED_TRACE(row.command);
    Host host;
    // The main thread holds the lock before the call starts on another thread.
    std::unique_lock held(host.store().lock);
    std::atomic<bool> answered = false;
    auto call = std::async(std::launch::async, [&] {
      auto answer = host.call(row.command, row.accepted);
      answered = true;
      return answer;
    });
    if (row.waits_for_lock) {
      // A 100 ms window in which a waiting command must not have answered.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      EXPECT_FALSE(answered) << "answered while the store's lock was held";
      held.unlock();
    } else {
      // The import must answer while the lock is still held; otherwise this wait would never
      // return.
      call.wait();
      EXPECT_TRUE(answered);
      held.unlock();
    }
    // Each command answers once after the lock is let go and leaves the lock free.
    const auto answer = call.get();
    EXPECT_EQ(answer.answers, 1);
    EXPECT_TRUE(host.lock_free());
  }
}

// Every optional part present and every number 0: the record has the keys, their order and the
// whole numbers that the contract gives the pages, inside the optional parts too.
TEST(Dispatcher, MetadataWithEveryPartPresentIsTheContractsRecord) {
  // Every optional part is emplaced with its defaults and the angle set to 0. The whole text must
  // then equal the contract's filled record.
  Host host;
  auto& m = host.store().results.metadata;
  m.probe.trueAngle = 0.0f;
  m.probe.waveProperties.emplace();
  m.probe.immersionProperties.emplace();
  m.defect.spherical_cavity.emplace();
  m.defect.spherical_inclusion.emplace();
  m.defect.circular_crack.emplace();
  m.defect.spheroidal_cavity.emplace();
  m.defect.rectangular_crack.emplace();
  m.defect.strip_like_crack.emplace();
  m.defect.side_drilled_hole.emplace();
  m.defect.surface_breaking_strip_like_crack.emplace();
  EXPECT_EQ(host.call("loaded_results_metadata").payload, contract::loaded_results_metadata_filled);
}

// Commands without keys accept any arguments: a JSON array, null and a bytes payload all succeed.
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
  // Case, surrounding spaces, prefixes, a longer name and the empty name all miss. None is handled
  // or answered, so the shell answers instead.
  for (const char* name : {"Log", "log ", " log", "lo", "results_load_", "", "LOADED_RESULTS_TOP"}) {
    const auto answer = host.call(name, R"({"message":"m","level":"info"})");
    EXPECT_FALSE(answer.handled) << '"' << name << '"';
    EXPECT_FALSE(answer.answered) << '"' << name << '"';
  }
  // The shell's own reply for such a name.
  EXPECT_EQ(shell::command_not_found("Log"), "Command Log not found");
  // An unselected call logs and sends nothing.
  EXPECT_TRUE(host.store().logs.empty());
  EXPECT_TRUE(host.events.sent.empty());
}

struct ArgCase {
  // The command name.
  const char* command;
  const char* body; // nullptr: a bytes payload
  // The exact payload expected.
  const char* error;
};

// A body that is not an object, such as an array or 42, reads as the first key missing. Floats are
// refused for i32 even when whole, and 1e2 is shown as 100.0. Integers beyond i32 are an invalid
// value, not an invalid type. One past the largest unsigned 64-bit integer parses as a float,
// 18446744073709552000.0. With two bad keys, x is reported before y.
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
    // Every refusal is answered once, with no log line, no event and the lock free.
    EXPECT_EQ(answer.answers, 1);
    // A refused call changes nothing and sends nothing.
    EXPECT_TRUE(host.store().logs.empty());
    EXPECT_TRUE(host.events.sent.empty());
    EXPECT_TRUE(host.lock_free());
  }
}

TEST(Dispatcher, ArgumentsAcceptedAtTheirLimitsAndExtraKeysIgnored) {
  Host host;
  // The grid sits at the i32 extremes, so both limits must pass parsing and find it.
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
  // The refused log call stores no log line.
  EXPECT_TRUE(host.store().logs.empty());
}

TEST(Dispatcher, ViewQueriesAnswerWhatIsStoredUnderTheirKeys) {
  Host host;
  auto& store = host.store();
  store.results.top = {{-1, 0, 0.5f}, {0, 0, 0.25f}};
  store.results.add_grid(one_scan(-4, 6, {0.5f, -0.25f, 0.0f, std::nanf("")}));
  // Top entries are triples printed as floats, so -1 becomes -1.0.
  EXPECT_EQ(host.call("loaded_results_top").payload, "[[-1.0,0.0,0.5],[0.0,0.0,0.25]]");
  // A NaN sample is written as null.
  EXPECT_EQ(host.call("loaded_results_signal", R"({"x":-4,"y":6})").payload, "[0.5,-0.25,0.0,null]");
  // Swapping the coordinates misses the stored position and answers an empty list.
  EXPECT_EQ(host.call("loaded_results_signal", R"({"x":6,"y":-4})").payload, "[]");

  // Each grid stored replaces the one before under every key.
  store.results.add_grid(compact_grid(axis_of(-4, 2, 2), axis_of(-10, 1, 1), 2, {1.0f, 2.5f, -0.5f, 0.0f}));
  // The grid has two x positions, -4 and -2, and two samples at y -10. Its values run sample-first
  // per x, giving (-4,0,1.0), (-4,1,2.5), (-2,0,-0.5), (-2,1,0.0).
  EXPECT_EQ(host.call("loaded_results_side", R"({"y":-10})").payload,
            "[[-4.0,0.0,1.0],[-4.0,1.0,2.5],[-2.0,0.0,-0.5],[-2.0,1.0,0.0]]");
  // The earlier scan at (-4, 6) is gone, since the new grid replaced it.
  EXPECT_EQ(host.call("loaded_results_signal", R"({"x":-4,"y":6})").payload, "[]");
  EXPECT_EQ(host.call("loaded_results_side", R"({"y":6})").payload, "[]");

  store.results.add_grid(one_scan(12, 6, {0.0f, 0.0f, -1.0f}));
  // Front at x 12 lists y, the sample index and the value for each sample of the scan at (12, 6).
  EXPECT_EQ(host.call("loaded_results_front", R"({"x":12})").payload,
            "[[6.0,0.0,0.0],[6.0,1.0,0.0],[6.0,2.0,-1.0]]");
  EXPECT_EQ(host.call("loaded_results_front", R"({"x":-12})").payload, "[]");
  // The side grid was replaced, so y -10 now answers an empty list.
  EXPECT_EQ(host.call("loaded_results_side", R"({"y":-10})").payload, "[]");
  EXPECT_EQ(host.call("loaded_results_front", R"({"x":-4})").payload, "[]");
  EXPECT_TRUE(host.lock_free());
}

TEST(Dispatcher, MetadataShowsPresentPartsAndNullForNonFiniteValues) {
  Host host;
  auto& m = host.store().results.metadata;
  // Only the side-drilled hole and the wave properties are set; the other optional parts stay
  // absent.
  m.defect.side_drilled_hole = results::SideDrilledHole{{0.0f, -2.5f}, 15.0f, 1.5f};
  m.probe.waveProperties = results::WaveProperties{2, 45.0f, {}, {10.0f, 10.0f}, 0.0f, {}};
  m.frequencies = 64;
  m.accuracy = 3;
  m.samples = 512;
  // An infinite maxOutput must come out as null, because JSON has no infinity.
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
  // Counts are written as floats: 64 becomes 64.0.
  EXPECT_NE(json.find(R"("frequencies":64.0,)"), std::string::npos);
  EXPECT_NE(json.find(R"("accuracy":3.0,"maxOutput":null,"amplitude":0.0,"samples":512})"),
            std::string::npos);
  // Absent optional parts appear as null, not left out.
  EXPECT_NE(json.find(R"("spherical_cavity":null)"), std::string::npos);
  EXPECT_NE(json.find(R"("focalDistance":null)"), std::string::npos);
  // Beyond the fragments, the whole text must be valid JSON.
  EXPECT_TRUE(nlohmann::json::accept(json));
}

TEST(Setup, ASecondRegistrationKeepsTheFirstStore) {
  Host host;
  host.store().logs.push_back("kept");
  // Setup run again on the same state still succeeds.
  EXPECT_TRUE(app_setup(host.state));
  ASSERT_EQ(host.store().logs.size(), 1u);
  // The existing store is kept, with its log line and with compression_method still Bzip2.
  EXPECT_EQ(host.store().logs[0], "kept");
  EXPECT_EQ(host.store().compression_method, archive::CompressionMethod::Bzip2);
}

} // namespace
} // namespace kv::test
