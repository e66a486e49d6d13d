// The engine's result folder loads through the program's own "results_load" command.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "engine/engine_support.h"
#include "support/host.h"

namespace kv::test::engine {
namespace {

// One call through the dispatcher; "error: " marks a rejected call.
std::string reply(Host& app, const std::string &command, nlohmann::json args = nlohmann::json::object()) {
  // args is taken by value so the call can move it in.
  return app.call(command, std::move(args)).text();
}

TEST(EngineResultsLoad, EveryResultFolderLoadsWithNull) {
  EngineSetup sphere;
  // Replaces the default defect lines with type 1 at depth 20 and diameter 4.
  sphere.defect = " 1 , 20   Defect Type and Centre Depth (LDTY, DZ)\n 4   Defect Diameter (DA)\n";
  EngineSetup falling;
  // Starts above the end with negative increments on both axes.
  falling.scan_x = "30 , -30 , -10";
  falling.scan_y = "-2 , -6 , -2";
  const std::vector<std::pair<const char *, std::string>> inputs = {
      {"defaults", fixture("defaults.quordat")},
      {"separate probes", fixture("separate-probes-strip-crack-regular-weld.quordat")},
      {"side-drilled hole", quordat(EngineSetup{})},
      {"spherical cavity", quordat(sphere)},
      {"falling axes", quordat(falling)},
  };
  for (const auto &[name, text] : inputs) {
    SCOPED_TRACE(name);
    Folder folder;
    write_text(folder / "quordat", text);
    ASSERT_EQ(run_engine(folder).code, 0);
    Host app;
    // "null" is the accepted reply; anything else is an error text.
    EXPECT_EQ(reply(app, "results_load", {{"path", folder.path().string()}, {"downsample", 1}}), "null");
    auto metadata = nlohmann::json::parse(reply(app, "loaded_results_metadata"));
    auto top = nlohmann::json::parse(reply(app, "loaded_results_top"));
    // The test reads float 2 of the C file header as the sample count and each float past the
    // tenth as one top-view point.
    std::vector<float> header = read_floats(folder / "utPelmin-C.dat");
    ASSERT_GE(header.size(), 10u);
    EXPECT_EQ(metadata["samples"], static_cast<std::uint64_t>(header[2]));
    EXPECT_EQ(top.size(), header.size() - 10);
    // Every input here is expected to carry a 45-degree probe angle.
    EXPECT_EQ(metadata["probe"]["waveProperties"]["angle"], 45.0);
  }
}

TEST(EngineResultsLoad, SideDrilledHoleMetadataAndPeak) {
  Folder folder;
  // The default setup holds the defect type 8 at depth 30 with diameter 3 at position 0, 0, the
  // values the metadata below must echo.
  write_text(folder / "quordat", quordat(EngineSetup{}));
  ASSERT_EQ(run_engine(folder).code, 0);
  Host app;
  ASSERT_EQ(reply(app, "results_load", {{"path", folder.path().string()}, {"downsample", 4}}), "null");
  auto metadata = nlohmann::json::parse(reply(app, "loaded_results_metadata"));
  EXPECT_EQ(metadata["defect"]["side_drilled_hole"],
            nlohmann::json::parse(R"({"position":{"x":0.0,"y":0.0},"depth":30.0,"diameter":3.0})"));
  EXPECT_EQ(metadata["probe"]["waveProperties"]["typeOfProbe"], 1);
  // Matches the second of the default speeds, "5.9 , 3.23".
  EXPECT_EQ(metadata["wavespeeds"]["shear"], 3.23);
  auto top = nlohmann::json::parse(reply(app, "loaded_results_top"));
  // "find zero": the first of the largest values.
  nlohmann::json best = top[0];
  for (const auto &point : top) {
    // Strictly greater keeps the earliest of equal peaks.
    if (point[2].get<double>() > best[2].get<double>()) best = point;
  }
  // Within 2 of 30, the default defect depth, with the default 45-degree angle.
  EXPECT_NEAR(best[0].get<double>(), 30.0, 2.0);
  auto signal = nlohmann::json::parse(
      reply(app, "loaded_results_signal", {{"x", best[0].get<int>()}, {"y", best[1].get<int>()}}));
  // Downsample 4 shortens each A-scan to samples / 4, using integer division.
  EXPECT_EQ(signal.size(), metadata["samples"].get<std::size_t>() / 4);
}

// A run into a folder that holds an older result, stopped as a kill would stop it at each step
// of putting its files in place: the folder loads as the older result or not at all, never as
// the new A-scans beside the old report.
TEST(EngineResultsLoad, RunStoppedWhilePlacingItsResultsNeverLoadsAsAMix) {
  EngineSetup older;
  EngineSetup newer;
  // The newer set-up has a wider scan step and a different defect, so its metadata and top view
  // differ from the older one.
  newer.scan_x = "-20 , 20 , 4";
  newer.defect = " 1 , 20   Defect Type and Centre Depth (LDTY, DZ)\n 4   Defect Diameter (DA)\n";
  struct Loaded {
    std::string reply, metadata, top, signal;
  };
  // A fresh Host for every load keeps one load's state from leaking into the next; all four
  // replies are kept as text for exact comparison.
  const auto load = [](const Folder &folder) {
    Host app;
    Loaded l;
    l.reply = reply(app, "results_load", {{"path", folder.path().string()}, {"downsample", 1}});
    l.metadata = reply(app, "loaded_results_metadata");
    l.top = reply(app, "loaded_results_top");
    l.signal = reply(app, "loaded_results_signal", {{"x", 0}, {"y", 0}});
    return l;
  };
  // A folder holding only the older result gives the reference each stopped run is compared with.
  Folder reference;
  write_text(reference / "quordat", quordat(older));
  ASSERT_EQ(run_engine(reference).code, 0);
  const Loaded old_result = load(reference);
  ASSERT_EQ(old_result.reply, "null");

  // Stop points 0 to 3, each in a fresh folder that first holds a finished older result.
  for (const char *stop : {"0", "1", "2", "3"}) {
    SCOPED_TRACE(std::string("stopped after step ") + stop);
    Folder folder;
    write_text(folder / "quordat", quordat(older));
    ASSERT_EQ(run_engine(folder).code, 0);
    write_text(folder / "quordat", quordat(newer));
    const Outcome outcome = run_engine(folder, {{"KELVARA_ENGINE_STOP_WHILE_PLACING", stop}});
    // The hook ends the run by a signal rather than an exit.
    EXPECT_FALSE(outcome.exited);
    const Loaded after = load(folder);
    if (std::string(stop) == "0") {
      // Nothing was placed yet: the older result is whole.
      EXPECT_EQ(after.reply, "null");
      EXPECT_EQ(after.metadata, old_result.metadata);
      EXPECT_EQ(after.top, old_result.top);
      EXPECT_EQ(after.signal, old_result.signal);
    } else {
      // Once any file has been placed, the load refuses the whole folder with this error.
      EXPECT_EQ(after.reply, "error: Failed to find file, or file is invalid");
    }
  }

  // Without the hook, the second run replaces the older result and the newer one loads in its
  // place.
  Folder finished;
  write_text(finished / "quordat", quordat(older));
  ASSERT_EQ(run_engine(finished).code, 0);
  write_text(finished / "quordat", quordat(newer));
  ASSERT_EQ(run_engine(finished).code, 0);
  const Loaded fresh = load(finished);
  ASSERT_EQ(fresh.reply, "null");
  EXPECT_NE(fresh.metadata, old_result.metadata);
  EXPECT_NE(fresh.top, old_result.top);
}

} // namespace
} // namespace kv::test::engine
