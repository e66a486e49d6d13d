// The engine's result folder loads through the program's own "results_load" command.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "engine/engine_support.h"
#include "app/dispatcher.h"
#include "app/setup.h"
#include "shell/core/event_sink.h"
#include "shell/core/managed_state.h"

namespace kv::test::engine {
namespace {

struct App {
  struct NoEvents : shell::EventSink {
    std::string emit(std::string_view, std::string) override { return {}; }
  };
  shell::ManagedState state;
  NoEvents events;
  App() { app_setup(state); }

  // One call through the dispatcher; "error: " marks a rejected call.
  std::string call(const std::string &command, nlohmann::json args = nlohmann::json::object()) {
    std::string reply = "<no answer>";
    shell::Invocation invocation{
        command, shell::InvokeArgs::json(std::move(args)), shell::AppHandle{state, events},
        shell::Responder([&](bool ok, std::string payload) { reply = ok ? payload : "error: " + payload; })};
    dispatch_command(invocation);
    return reply;
  }
};

TEST(EngineResultsLoad, EveryResultFolderLoadsWithNull) {
  EngineSetup sphere;
  sphere.defect = " 1 , 20   Defect Type and Centre Depth (LDTY, DZ)\n 4   Defect Diameter (DA)\n";
  EngineSetup falling;
  falling.scan_x = "30 , -30 , -10";
  falling.scan_y = "-2 , -6 , -2";
  const std::vector<std::pair<const char *, std::string>> inputs = {
      {"defaults", fixture("quordat-defaults")},
      {"separate probes", fixture("quordat-separate")},
      {"side-drilled hole", quordat(EngineSetup{})},
      {"spherical cavity", quordat(sphere)},
      {"falling axes", quordat(falling)},
  };
  for (const auto &[name, text] : inputs) {
    SCOPED_TRACE(name);
    Folder folder;
    write_text(folder / "quordat", text);
    ASSERT_EQ(run_engine(folder).code, 0);
    App app;
    EXPECT_EQ(app.call("results_load", {{"path", folder.path().string()}, {"downsample", 1}}), "null");
    auto metadata = nlohmann::json::parse(app.call("loaded_results_metadata"));
    auto top = nlohmann::json::parse(app.call("loaded_results_top"));
    std::vector<float> header = read_floats(folder / "utPelmin-C.dat");
    ASSERT_GE(header.size(), 10u);
    EXPECT_EQ(metadata["samples"], static_cast<std::uint64_t>(header[2]));
    EXPECT_EQ(top.size(), header.size() - 10);
    EXPECT_EQ(metadata["probe"]["waveProperties"]["angle"], 45.0);
  }
}

TEST(EngineResultsLoad, SideDrilledHoleMetadataAndPeak) {
  Folder folder;
  write_text(folder / "quordat", quordat(EngineSetup{}));
  ASSERT_EQ(run_engine(folder).code, 0);
  App app;
  ASSERT_EQ(app.call("results_load", {{"path", folder.path().string()}, {"downsample", 4}}), "null");
  auto metadata = nlohmann::json::parse(app.call("loaded_results_metadata"));
  EXPECT_EQ(metadata["defect"]["side_drilled_hole"],
            nlohmann::json::parse(R"({"position":{"x":0.0,"y":0.0},"depth":30.0,"diameter":3.0})"));
  EXPECT_EQ(metadata["probe"]["waveProperties"]["typeOfProbe"], 1);
  EXPECT_EQ(metadata["wavespeeds"]["shear"], 3.23);
  auto top = nlohmann::json::parse(app.call("loaded_results_top"));
  // "find zero": the first of the largest values.
  nlohmann::json best = top[0];
  for (const auto &point : top) {
    if (point[2].get<double>() > best[2].get<double>()) best = point;
  }
  EXPECT_NEAR(best[0].get<double>(), 30.0, 2.0);
  auto signal = nlohmann::json::parse(
      app.call("loaded_results_signal", {{"x", best[0].get<int>()}, {"y", best[1].get<int>()}}));
  EXPECT_EQ(signal.size(), metadata["samples"].get<std::size_t>() / 4);
}

} // namespace
} // namespace kv::test::engine
