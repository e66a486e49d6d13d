/*
 * Drives the results_load command through a Host against run folders written by write_run_folder.
 * It checks the metadata reply, the top list, and the signal, side and front views kept in the
 * store. The tests cover probe and defect kinds, optional and odd report lines, and the error text
 * of each failure together with what that failure leaves of the record and views. They also cover
 * the walking order of each grid, downsampling, and the rule that a successful load replaces every
 * entry of the one before while a failed load keeps them. The last group uses a large grid read on
 * many threads to check reloads while views are still held, and queries sent while a load runs.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <sys/stat.h>

#include "base/json_writer.h"
#include "contract/records.h"
#include "results/downsample.h"
#include "results/report/metadata.h"
#include "results/results_load.h"
#include "results/view_keys.h"
#include "support/host.h"
#include "support/run_folder_writer.h"

namespace kv::test {
namespace {

// One point of an expected side or front view, and the reply the real writer makes of them.
struct ViewPoint {
  // position is the x or y along the viewed line, sample the index within the A-scan, and value
  // that sample's value.
  float position, sample, value;
};
std::string view_reply(const std::vector<ViewPoint>& points) {
  // Each point becomes one row of three floats, in the given order, so callers must list points in
  // the order the store walks the line.
  FloatRows rows{3, {}};
  for (const auto& [position, sample, value] : points)
    rows.values.insert(rows.values.end(), {position, sample, value});
  return json_float_rows(rows);
}

// The record before any load, as the contract declares it.
const std::string empty_metadata(contract::loaded_results_metadata_empty);

// The folder text as the pages send it, with "\" separators.
std::string page_path(const TempFolder& folder) {
  std::string text = folder.text();
  // Every "/" becomes "\", because the pages send folder texts with backslash separators.
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

// A downsample factor of 1 keeps every sample of each A-scan.
Answer load(Host& app, const TempFolder& folder, std::uint64_t downsample = 1) {
  return app.call("results_load", {{"path", page_path(folder)}, {"downsample", downsample}});
}

std::string metadata(Host& app) {
  return app.call("loaded_results_metadata").payload;
}

// Writes a run folder for `spec`, loads it into a new store and gives the metadata reply; a
// failed load is a test failure and gives an empty text.
std::string metadata_after_load(const RunFolder& spec) {
  TempFolder folder;
  write_run_folder(folder.path(), spec);
  Host app;
  const auto answer = load(app, folder);
  EXPECT_TRUE(answer.ok) << answer.payload;
  // On failure the empty text makes every later find in the caller fail too, instead of matching
  // part of an old record.
  return answer.ok ? metadata(app) : std::string();
}

std::vector<float> expected_signal(const RunFolder& spec, std::int32_t x, std::int32_t y) {
  std::vector<float> out;
  // The A-scan as written, before any downsampling: one value from spec.sample for each index from
  // 0 to samples - 1.
  for (std::uint64_t j = 0; j < spec.samples; ++j)
    out.push_back(spec.sample(x, y, j));
  return out;
}

TEST(ResultsLoad, SideDrilledHoleUnderShearProbeGivesTheWholeRecord) {
  TempFolder folder;
  write_run_folder(folder.path(), RunFolder{});
  Host app;
  const auto answer = load(app, folder);
  ASSERT_TRUE(answer.ok) << answer.payload;
  // A successful load answers "null"; the record is read afterwards with its own command.
  EXPECT_EQ(answer.payload, "null");
  EXPECT_EQ(
      metadata(app),
      R"({"wavespeeds":{"compressional":5900.0,"shear":3200.0},)"
      R"("coordinates":{"x":{"start":0.0,"end":20.0,"increment":10.0},"y":{"start":0.0,"end":10.0,"increment":10.0}},)"
      R"("probe":{"frequency":2.0,"bandwidth":0.5,"couplant":0.0,"trueAngle":44.5,)"
      R"("waveProperties":{"typeOfProbe":1,"angle":45.0,"elements":{"x":1.0,"y":1.0},"size":{"x":10.0,"y":10.0},)"
      R"("rotation":0.0,"nearfield":{"length":20.5,"wavelength":1.6}},"immersionProperties":null,"focalDistance":null},)"
      R"("defect":{"spherical_cavity":null,"spherical_inclusion":null,"circular_crack":null,"spheroidal_cavity":null,)"
      R"("rectangular_crack":null,"strip_like_crack":null,)"
      R"("side_drilled_hole":{"position":{"x":0.0,"y":-2.5},"depth":15.0,"diameter":1.5},)"
      R"("surface_breaking_strip_like_crack":null},"calibration":{"diameter":3.0,"depth":20.0},"frequencies":64.0,)"
      R"("timegate":{"start":10.0,"end":30.0,"increment":0.05},"accuracy":3.0,"maxOutput":12.34,"amplitude":2.5,)"
      R"("samples":8})");
}

struct ProbeCase {
  const char* name;
  ProbeKind probe;
  bool immersion;
  // bare drops the elements, rotation and near field lines from the written report.
  bool bare; // no elements, rotation or near field in the report
  // wave and immersion_json are fragments that must appear in the metadata JSON.
  std::string wave;
  std::string immersion_json;
};

TEST(ResultsLoad, ProbeKindsSetTheirParts) {
  // Without the optional lines, elements, rotation and near field all read as zero, not null.
  const std::string bare_sh =
      R"("waveProperties":{"typeOfProbe":2,"angle":45.0,"elements":{"x":0.0,"y":0.0},"size":{"x":10.0,"y":10.0},)"
      R"("rotation":0.0,"nearfield":{"length":0.0,"wavelength":0.0}})";
  const std::string full_l =
      R"("waveProperties":{"typeOfProbe":3,"angle":45.0,"elements":{"x":1.0,"y":1.0},"size":{"x":10.0,"y":10.0},)"
      R"("rotation":0.0,"nearfield":{"length":20.5,"wavelength":1.6}})";
  const std::string immersed =
      R"("immersionProperties":{"fluidWavespeed":1480.0,"densityRatio":0.13,"distance":50.0,)"
      R"("eulers":{"x":0.0,"y":20.0,"z":0.0}})";
  const std::vector<ProbeCase> cases{
      {"SH without optional lines", ProbeKind::SH, false, true, bare_sh, R"("immersionProperties":null)"},
      {"L", ProbeKind::L, false, false, full_l, R"("immersionProperties":null)"},
      {"SV in immersion", ProbeKind::SV, true, false,
       R"("waveProperties":{"typeOfProbe":1,"angle":45.0,"elements":{"x":1.0,"y":1.0},"size":{"x":10.0,"y":10.0},)"
       R"("rotation":0.0,"nearfield":{"length":20.5,"wavelength":1.6}})",
       immersed},
      {"immersion only", ProbeKind::None, true, false, R"("waveProperties":null)", immersed},
      {"neither", ProbeKind::None, false, false, R"("waveProperties":null)", R"("immersionProperties":null)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunFolder spec;
    spec.report.probe = c.probe;
    spec.report.immersion = c.immersion;
    if (c.bare) {
      spec.report.elements.reset();
      spec.report.rotation.reset();
      spec.report.nearfield.reset();
    }
    // Substring checks leave the rest of the record free, so each case tests only its own probe
    // and immersion parts.
    const std::string json = metadata_after_load(spec);
    EXPECT_NE(json.find(c.wave), std::string::npos) << json;
    EXPECT_NE(json.find(c.immersion_json), std::string::npos) << json;
  }
}

TEST(ResultsLoad, DefectKindsFillTheirMembers) {
  struct Case {
    std::vector<DefectKind> kinds;
    // In the JSON's key order, which is why side_drilled_hole comes after spherical_cavity in the
    // last case.
    std::vector<std::string> members; // the non-null defect members, in key order
  };
  // The position and depth fragment that every defect except the surface breaking crack shares;
  // that crack has depth 30.
  const std::string centre = R"("position":{"x":0.0,"y":-2.5},"depth":15.0)";
  const std::vector<Case> cases{
      {{DefectKind::SphericalCavity}, {R"("spherical_cavity":{)" + centre + R"(,"diameter":1.5})"}},
      {{DefectKind::ElasticSphere},
       {R"("spherical_inclusion":{)" + centre +
        R"(,"diameter":1.5,"density":1.2,"wavespeedCompressional":5000.0,"wavespeedShear":3000.0})"}},
      {{DefectKind::PennyShapedCrack},
       {R"("circular_crack":{)" + centre + R"(,"diameter":1.5,"eulers":{"x":10.0,"y":20.0}})"}},
      {{DefectKind::SpheroidalCavity},
       {R"("spheroidal_cavity":{)" + centre + R"(,"axes":{"x":2.0,"y":3.0},"eulers":{"x":10.0,"y":20.0}})"}},
      {{DefectKind::RectangularCrack},
       {R"("rectangular_crack":{)" + centre + R"(,"sides":{"x":5.0,"y":3.0},"tilt":10.0})"}},
      {{DefectKind::StripLikeCrack}, {R"("strip_like_crack":{)" + centre + R"(,"width":4.0,"tilt":15.0})"}},
      {{DefectKind::SurfaceBreakingCrack},
       {R"("surface_breaking_strip_like_crack":{"position":{"x":0.0,"y":-2.5},"depth":30.0,"width":3.0,)"
        R"("verticalTilt":5.0,"horizontalTilt":0.0})"}},
      {{DefectKind::RoughStripLikeCrack}, {}},
      {{DefectKind::None}, {}},
      {{DefectKind::SideDrilledHole, DefectKind::SphericalCavity},
       {R"("spherical_cavity":{)" + centre + R"(,"diameter":1.5})",
        R"("side_drilled_hole":{)" + centre + R"(,"diameter":1.5})"}},
  };
  for (const auto& c : cases) {
    // Cases without a member share one trace name, which is fine because those cases check only
    // the count.
    SCOPED_TRACE(c.members.empty() ? "no defect member" : c.members.front());
    RunFolder spec;
    spec.report.defects = c.kinds;
    const std::string json = metadata_after_load(spec);
    // A key counts as set unless it is followed directly by null; the count must match the listed
    // members, so a rough strip-like crack and no defect both leave every key null.
    std::size_t non_null = 0;
    for (const char* key :
         {"spherical_cavity", "spherical_inclusion", "circular_crack", "spheroidal_cavity",
          "rectangular_crack", "strip_like_crack", "side_drilled_hole", "surface_breaking_strip_like_crack"})
      if (json.find(std::string("\"") + key + "\":null") == std::string::npos) ++non_null;
    EXPECT_EQ(non_null, c.members.size()) << json;
    for (const auto& m : c.members)
      EXPECT_NE(json.find(m), std::string::npos) << m << "\n" << json;
  }
}

TEST(ResultsLoad, OptionalLinesMayBeMissingOrOdd) {
  struct Case {
    const char* name;
    std::function<void(Report&)> change;
    std::string fragment;
  };
  const std::vector<Case> cases{
      {"couplant stated", [](Report& r) { r.couplant = 1.0f; }, R"("couplant":1.0,)"},
      {"no couplant", [](Report& r) { r.couplant.reset(); }, R"("couplant":0.0,)"},
      {"no calibration", [](Report& r) { r.calibration.reset(); },
       R"("calibration":{"diameter":0.0,"depth":0.0})"},
      {"no true angle", [](Report& r) { r.true_angle.reset(); }, R"("trueAngle":null,)"},
      {"no maximum output", [](Report& r) { r.max_output.reset(); }, R"("maxOutput":0.0,)"},
      {"negative exponent", [](Report& r) { r.max_output = "0.5000E-01"; }, R"("maxOutput":0.05,)"},
      {"power beyond the float range", [](Report& r) { r.max_output = "0.5000E+99"; },
       R"("maxOutput":null,)"},
      {"no elements", [](Report& r) { r.elements.reset(); }, R"("elements":{"x":0.0,"y":0.0})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunFolder spec;
    c.change(spec.report);
    const std::string json = metadata_after_load(spec);
    EXPECT_NE(json.find(c.fragment), std::string::npos) << json;
  }
}

// What a failed load leaves of the metadata record.
enum class RecordAfter { Earlier, Empty, NewWithoutHeader };

struct FailureCase {
  const char* name;
  // change edits the spec before it is written; after_writing edits files the writer has already
  // put down.
  std::function<void(RunFolder&)> change;
  std::function<void(const TempFolder&)> after_writing; // for faults the writer has no switch for
  std::uint64_t downsample;
  // A "{folder}" in the text is replaced by the folder's page path before comparing.
  std::string error;
  RecordAfter record;
};

void replace_in_report(const TempFolder& folder, const std::string& from, const std::string& to) {
  // Binary mode keeps the report's "\r\n" line ends byte for byte when it is read and written
  // back.
  std::ifstream in(folder.path() / "utPelmin.txt", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  const auto at = text.find(from);
  // ASSERT only leaves this helper, so the case still runs and fails on its load answer.
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  std::ofstream(folder.path() / "utPelmin.txt", std::ios::binary) << text;
}

// Puts a named pipe, with nothing writing to it, in place of one of the run's files.
void replace_by_pipe(const TempFolder& folder, const std::string& name) {
  std::filesystem::remove(folder.path() / name);
  // A FIFO with no writer would block any plain open for reading, which is what the case checks
  // the loader avoids.
  ASSERT_EQ(::mkfifo((folder.path() / name).c_str(), 0600), 0) << name;
}

TEST(ResultsLoad, EachFailureAnswersItsTextAndLeavesTheStoreAsItShould) {
  // The grid by default is 3 x positions by 2 y positions with 8 samples. The C-scan file then
  // holds 10 header values and 6 data values (16 in all), and the A-scan file holds 6 × 8 = 48.
  // The "one value short" and "long" cases make those counts 15 and 17.
  const std::vector<FailureCase> cases{
      {"no report", [](RunFolder& s) { s.write_report = false; }, nullptr, 1,
       "Failed to find file, or file is invalid", RecordAfter::Earlier},
      {"invalid UTF-8", [](RunFolder& s) { s.invalid_utf8 = true; }, nullptr, 1,
       "Failed to find file, or file is invalid", RecordAfter::Earlier},
      {"missing accuracy", [](RunFolder& s) { s.drop_lines = {"The accuracy index is:"}; }, nullptr, 1,
       "Failed to find identifier 'The accuracy index is:' in the provided path", RecordAfter::Earlier},
      {"missing immersion row",
       [](RunFolder& s) {
         s.report.immersion = true;
         s.drop_lines = {"Distance between probe"};
       },
       nullptr, 1, "Failed to find identifier 'Distance between probe and component:' in the provided path",
       RecordAfter::Earlier},
      {"two time values", nullptr,
       [](const TempFolder& f) { replace_in_report(f, "increment: 10.0 30.0 0.05", "increment: 10.0 30.0"); },
       1, "Failed to match 3 fields at 'The time start, end, and increment:' with pattern '-?\\d+\\.\\d+'",
       RecordAfter::Earlier},
      {"both axes inconsistent",
       [](RunFolder& s) {
         // Both axes run from a higher start to a lower end with a positive increment. One such
         // axis alone loads an empty grid (see OneInconsistentAxisLoadsAnEmptyGrid), but two are
         // refused.
         s.report.x = {20, 0, 10};
         s.report.y = {10, 0, 10};
       },
       nullptr, 1, "Invalid coordinates", RecordAfter::Empty},
      {"C-scan one value short", [](RunFolder& s) { s.cscan_extra_values = -1; }, nullptr, 1,
       "Invalid top data, \n Debug info: length of data is 15, x length is 3, y length is 2",
       RecordAfter::NewWithoutHeader},
      {"C-scan one value long", [](RunFolder& s) { s.cscan_extra_values = 1; }, nullptr, 1,
       "Invalid top data, \n Debug info: length of data is 17, x length is 3, y length is 2",
       RecordAfter::NewWithoutHeader},
      {"no C-scan file", [](RunFolder& s) { s.write_cscan = false; }, nullptr, 1,
       "Invalid top data, \n Debug info: length of data is 0, x length is 3, y length is 2",
       RecordAfter::NewWithoutHeader},
      // A pipe in place of a file would hold the load, and every command after it, forever.
      {"report is a named pipe", nullptr, [](const TempFolder& f) { replace_by_pipe(f, "utPelmin.txt"); }, 1,
       "Failed to find file, or file is invalid", RecordAfter::Earlier},
      // A device or a report past the bound would take all memory before failing.
      {"report is a device", nullptr,
       [](const TempFolder& f) {
         std::filesystem::remove(f.path() / "utPelmin.txt");
         std::filesystem::create_symlink("/dev/zero", f.path() / "utPelmin.txt");
       },
       1, "Failed to find file, or file is invalid", RecordAfter::Earlier},
      {"report past the bound", nullptr,
       [](const TempFolder& f) {
         // 16 MiB is 16,777,216 bytes; one byte more is refused before the report is read.
         std::filesystem::resize_file(f.path() / "utPelmin.txt", 16 * 1024 * 1024 + 1);
       },
       1, "Failed to find file, or file is invalid (the file holds more than 16 MiB (16777217 bytes))",
       RecordAfter::Earlier},
      {"C-scan file is a named pipe", nullptr,
       [](const TempFolder& f) { replace_by_pipe(f, "utPelmin-C.dat"); }, 1,
       "Invalid top data, \n Debug info: length of data is 0, x length is 3, y length is 2",
       RecordAfter::NewWithoutHeader},
      {"A-scan file is a named pipe", nullptr,
       [](const TempFolder& f) { replace_by_pipe(f, "utPelmin-A.dat"); }, 1,
       "Invalid A-scan data, \n Debug info: length of data is 0, samples per A-scan is 8, row stride is 3, "
       "x length is 3, y length is 2",
       RecordAfter::NewWithoutHeader},
      // Faults that the loader refuses on its own account.
      {"downsample 0", nullptr, nullptr, 0, "Invalid downsample factor 0: it must be at least 1",
       RecordAfter::Earlier},
      {"downsample to one sample", nullptr, nullptr, 5,
       "Invalid downsample factor 5: it would keep one of the 8 samples of each A-scan",
       RecordAfter::NewWithoutHeader},
      {"increment below 1",
       [](RunFolder& s) {
         // An increment of 0.5 is refused even though start and end are consistent, and the record
         // is emptied.
         s.report.y = {0, 10, 0.5f};
       },
       nullptr, 1, "Invalid coordinates: the y increment is below 1 in magnitude", RecordAfter::Empty},
      {"A-scan file one value short", [](RunFolder& s) { s.ascan_missing_values = 1; }, nullptr, 1,
       "Invalid A-scan data, \n Debug info: length of data is 47, samples per A-scan is 8, row stride is 3, "
       "x length is 3, y length is 2",
       RecordAfter::NewWithoutHeader},
      {"no A-scan file", [](RunFolder& s) { s.write_ascan = false; }, nullptr, 1,
       "Invalid A-scan data, \n Debug info: length of data is 0, samples per A-scan is 8, row stride is 3, "
       "x length is 3, y length is 2",
       RecordAfter::NewWithoutHeader},
      {"row stride pointing past the A-scans", [](RunFolder& s) { s.stride_header = 4; }, nullptr, 1,
       "Invalid A-scan data, \n Debug info: length of data is 48, samples per A-scan is 8, row stride is 4, "
       "x length is 3, y length is 2",
       RecordAfter::NewWithoutHeader},
      {"sample count beyond every size", [](RunFolder& s) { s.samples_header = 1e30f; }, nullptr, 1,
       "Invalid A-scan data, \n Debug info: length of data is 48, samples per A-scan is "
       "18446744073709551615, "
       "row stride is 3, x length is 3, y length is 2",
       RecordAfter::NewWithoutHeader},
      // A count that is none would load every A-scan as empty, as if the run had written none.
      {"sample count NaN", [](RunFolder& s) { s.samples_header = NAN; }, nullptr, 1,
       "Invalid A-scan data: the samples per A-scan (header value 2) of {folder}\\utPelmin-C.dat is NaN; it "
       "must be a whole number of 0 or more",
       RecordAfter::NewWithoutHeader},
      {"sample count negative", [](RunFolder& s) { s.samples_header = -8; }, nullptr, 1,
       "Invalid A-scan data: the samples per A-scan (header value 2) of {folder}\\utPelmin-C.dat is -8.0; it "
       "must be a whole number of 0 or more",
       RecordAfter::NewWithoutHeader},
      {"sample count a negative fraction", [](RunFolder& s) { s.samples_header = -0.5f; }, nullptr, 1,
       "Invalid A-scan data: the samples per A-scan (header value 2) of {folder}\\utPelmin-C.dat is -0.5; it "
       "must be a whole number of 0 or more",
       RecordAfter::NewWithoutHeader},
  };

  // An earlier run whose record and views must survive what the failing load leaves alone.
  TempFolder earlier;
  RunFolder earlier_spec;
  // x runs 0 to 30, so this grid has 4 × 2 = 8 positions, and X30 is a key that no failing case's
  // grid has.
  earlier_spec.report.x = {0, 30, 10};
  // 6100 differs from the default 5900, so the Earlier and NewWithoutHeader records can be told
  // apart.
  earlier_spec.report.compressional = 6100;
  earlier_spec.sample = [](std::int32_t x, std::int32_t y, std::uint64_t j) {
    // Each value encodes x, y and the sample index, so a view that changed would show it.
    return static_cast<float>(x * 100 + y * 10) + static_cast<float>(j);
  };
  write_run_folder(earlier.path(), earlier_spec);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has a fresh Host holding the earlier run, so no case sees what another left
    // behind.
    Host app;
    ASSERT_TRUE(load(app, earlier).ok);
    const std::string earlier_record = metadata(app);
    const std::size_t earlier_signals = app.store().results.signals.size();

    RunFolder spec;
    if (c.change) c.change(spec);
    TempFolder folder;
    write_run_folder(folder.path(), spec);
    if (c.after_writing) c.after_writing(folder);
    const auto answer = load(app, folder, c.downsample);
    EXPECT_FALSE(answer.ok);
    std::string error = c.error;
    if (const auto at = error.find("{folder}"); at != std::string::npos)
      error.replace(at, std::string_view("{folder}").size(), page_path(folder));
    EXPECT_EQ(answer.payload, error);

    // If a failure path had left the store's lock held, try_lock would fail here; the lock is
    // released again at once.
    ASSERT_TRUE(app.store().lock.try_lock()) << "the load left the store locked";
    app.store().lock.unlock();
    // Every failed load empties the top list, whatever it does to the record.
    EXPECT_EQ(app.call("loaded_results_top").payload, "[]");
    const std::string record = metadata(app);
    switch (c.record) {
    case RecordAfter::Earlier:
      EXPECT_EQ(record, earlier_record);
      break;
    case RecordAfter::Empty:
      EXPECT_EQ(record, empty_metadata);
      break;
    case RecordAfter::NewWithoutHeader:
      // The new report's default compressional speed of 5900 is present, but amplitude and samples
      // are still zero.
      EXPECT_NE(record.find(R"({"compressional":5900.0)"), std::string::npos) << record;
      EXPECT_NE(record.find(R"("amplitude":0.0,"samples":0})"), std::string::npos) << record;
      break;
    }
    // The views of the earlier run are untouched, also under keys the failed grid shares.
    EXPECT_EQ(app.store().results.signals.size(), earlier_signals);
    // X10Y0 is a key the failing grids share with the earlier run, and it must still hold the
    // earlier A-scan.
    EXPECT_EQ(app.call("loaded_results_signal", {{"x", 10}, {"y", 0}}).payload,
              json_float_list(expected_signal(earlier_spec, 10, 0)));
    // X30's front view spans the earlier run's 2 y positions of 8 samples each.
    EXPECT_EQ(app.store().results.front.at("X30").size(), 2u * 8u);
  }
}

// Refused for a NUL, the load is still a failed load: the top list goes, the record stays.
TEST(ResultsLoad, AFolderTextWithANulFailsLikeAMissingReportAndEmptiesTheTopList) {
  TempFolder folder;
  write_run_folder(folder.path(), RunFolder{});
  Host app;
  // Loads the run once so there is a top list and a record for the refused load to act on.
  ASSERT_TRUE(load(app, folder).ok);
  const std::string record = metadata(app);
  ASSERT_NE(app.call("loaded_results_top").payload, "[]");
  // The part before the NUL names the loaded run itself.
  for (const std::string& tail : {std::string("\0", 1), std::string("\0tail", 5)}) {
    SCOPED_TRACE(tail);
    // Loading again before each try puts the top list back, so each tail is checked against a full
    // list.
    ASSERT_TRUE(load(app, folder).ok);
    // Without the tail this path would load; the NUL alone makes it fail.
    const auto answer = app.call("results_load", {{"path", page_path(folder) + tail}, {"downsample", 1}});
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.payload, "Failed to find file, or file is invalid");
    EXPECT_EQ(app.call("loaded_results_top").payload, "[]");
    EXPECT_EQ(metadata(app), record);
    // The refused path must leave the store's lock free.
    EXPECT_TRUE(app.lock_free());
  }
}

TEST(ResultsLoad, ArgumentErrorsLeaveTheStoreAlone) {
  struct Case {
    nlohmann::json args;
    std::string error;
  };
  // Each case leaves out, negates, mistypes or sends as a string one argument, so the command is
  // refused while its arguments are read.
  const std::vector<Case> cases{
      {{{"path", "x"}},
       "invalid args `downsample` for command `results_load`: command results_load missing required key "
       "downsample"},
      {{{"path", "x"}, {"downsample", -1}},
       "invalid args `downsample` for command `results_load`: invalid value: integer `-1`, expected usize"},
      {{{"path", "x"}, {"downsample", 1.0}},
       "invalid args `downsample` for command `results_load`: invalid type: floating point `1.0`, expected "
       "usize"},
      {{{"path", "x"}, {"downsample", "4"}},
       "invalid args `downsample` for command `results_load`: invalid type: string \"4\", expected usize"},
      {{{"path", 3}, {"downsample", 1}},
       "invalid args `path` for command `results_load`: invalid type: integer `3`, expected a string"},
  };
  TempFolder folder;
  write_run_folder(folder.path(), RunFolder{});
  Host app;
  ASSERT_TRUE(load(app, folder).ok);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    const auto answer = app.call("results_load", c.args);
    EXPECT_FALSE(answer.ok);
    std::string error = c.error;
    if (const auto at = error.find("{folder}"); at != std::string::npos)
      error.replace(at, std::string_view("{folder}").size(), page_path(folder));
    EXPECT_EQ(answer.payload, error);
    // The earlier load's six positions remain, which shows that the load itself never started.
    EXPECT_EQ(app.store().results.top.size(), 6u) << "the load ran although its arguments were refused";
  }
}

TEST(ResultsLoad, TopListAndViewsFollowTheGrid) {
  RunFolder spec; // x 0..20 by 10, y 0..10 by 10, 8 samples
  TempFolder folder;
  write_run_folder(folder.path(), spec);
  Host app;
  ASSERT_TRUE(load(app, folder).ok);
  EXPECT_EQ(
      app.call("loaded_results_top").payload,
      "[[0.0,0.0,0.0],[10.0,0.0,10.0],[20.0,0.0,20.0],[0.0,10.0,0.1],[10.0,10.0,10.1],[20.0,10.0,20.1]]");
  for (std::int32_t y : {0, 10})
    for (std::int32_t x : {0, 10, 20})
      EXPECT_EQ(app.store().results.signals.at(results::signal_key(x, y)), expected_signal(spec, x, y))
          << x << "," << y;

  // A side view at y = 10 lists each x position's 8 samples in x order, with the sample index as
  // the second field.
  std::vector<ViewPoint> side;
  for (std::int32_t x : {0, 10, 20})
    for (std::uint64_t j = 0; j < 8; ++j)
      side.push_back({static_cast<float>(x), static_cast<float>(j), spec.sample(x, 10, j)});
  EXPECT_EQ(app.call("loaded_results_side", {{"y", 10}}).payload, view_reply(side));
  std::vector<ViewPoint> front;
  // A front view at x = 20 lists each y position's samples in y order.
  for (std::int32_t y : {0, 10})
    for (std::uint64_t j = 0; j < 8; ++j)
      front.push_back({static_cast<float>(y), static_cast<float>(j), spec.sample(20, y, j)});
  EXPECT_EQ(app.call("loaded_results_front", {{"x", 20}}).payload, view_reply(front));
}

// A successful load replaces the views of the result before it under every key: a position the
// new grid lacks is not loaded, however many runs were studied before.
TEST(ResultsLoad, ASuccessfulLoadReplacesTheViewsOfTheResultBefore) {
  RunFolder a_spec; // x 0..30, y 0..10: 8 positions
  a_spec.report.x = {0, 30, 10};
  a_spec.sample = [](std::int32_t x, std::int32_t y, std::uint64_t j) {
    return 1000.0f + static_cast<float>(x * 100 + y * 10) + static_cast<float>(j);
  };
  // B adds the line y = 20, which A lacks, and lacks the x positions 20 and 30, which A has.
  RunFolder b_spec; // x 0..10, y 0..20: 6 positions, 2 of them on lines A has not
  b_spec.report.x = {0, 10, 10};
  b_spec.report.y = {0, 20, 10};
  TempFolder a, b, broken;
  write_run_folder(a.path(), a_spec);
  write_run_folder(b.path(), b_spec);
  // The broken run has an x axis out to 50 and no A-scan file, so its load fails after its report
  // is read.
  RunFolder broken_spec = b_spec;
  broken_spec.report.x = {0, 50, 10};
  broken_spec.write_ascan = false;
  write_run_folder(broken.path(), broken_spec);
  const auto signal = [](Host& app, std::int32_t x, std::int32_t y) {
    return app.call("loaded_results_signal", {{"x", x}, {"y", y}}).payload;
  };

  Host app;
  ASSERT_TRUE(load(app, a).ok);
  ASSERT_EQ(signal(app, 30, 10), json_float_list(expected_signal(a_spec, 30, 10)));
  // A weak pointer to A's sample memory shows whether anything in the store still holds it once B
  // is loaded.
  const std::weak_ptr<const float[]> a_samples = app.store().results.grids.at(0).samples;
  ASSERT_TRUE(load(app, b).ok);
  EXPECT_TRUE(a_samples.expired()) << "the first run's samples are no longer held";

  // Where only A had a position or a line, the answer is that of a position never loaded.
  const std::string not_loaded = signal(app, 500, 500);
  EXPECT_EQ(not_loaded, "[]");
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{20, 0}, {30, 0}, {20, 10}, {30, 10}})
    EXPECT_EQ(signal(app, x, y), not_loaded) << x << "," << y;
  // x = 30 is only in A, so B's store has no front view there.
  EXPECT_EQ(app.call("loaded_results_front", {{"x", 30}}).payload, "[]");
  // The lines both had list B's positions only.
  std::vector<ViewPoint> side;
  for (std::int32_t x : {0, 10})
    for (std::uint64_t j = 0; j < 8; ++j)
      side.push_back({static_cast<float>(x), static_cast<float>(j), b_spec.sample(x, 0, j)});
  EXPECT_EQ(app.call("loaded_results_side", {{"y", 0}}).payload, view_reply(side));
  for (std::int32_t y : {0, 10, 20})
    for (std::int32_t x : {0, 10})
      EXPECT_EQ(signal(app, x, y), json_float_list(expected_signal(b_spec, x, y))) << x << "," << y;
  // The store holds B's entries and nothing else.
  const auto& results = app.store().results;
  // Only B is left: 6 signals, side views for y = 0, 10 and 20, and front views for x = 0 and 10.
  EXPECT_EQ(results.grids.size(), 1u);
  EXPECT_EQ(results.signals.size(), 6u);
  EXPECT_EQ(results.side.size(), 3u);
  EXPECT_EQ(results.front.size(), 2u);
  EXPECT_FALSE(results.front.contains("X20"));

  // A failed load of a third grid keeps B answering.
  EXPECT_FALSE(load(app, broken).ok);
  // The failed load of the third grid leaves B's six signals, and the new x positions 30 and 50
  // stay unloaded.
  EXPECT_EQ(results.signals.size(), 6u);
  for (std::int32_t y : {0, 10, 20})
    for (std::int32_t x : {0, 10})
      EXPECT_EQ(signal(app, x, y), json_float_list(expected_signal(b_spec, x, y))) << x << "," << y;
  EXPECT_EQ(signal(app, 30, 0), not_loaded);
  EXPECT_EQ(signal(app, 50, 0), not_loaded);

  // Runs of other grids, one after the other, leave one run's samples.
  for (int round = 0; round < 5; ++round) {
    // Even rounds load B (6 signals) and odd rounds load A (8); a single grid remains each time,
    // so nothing builds up across loads.
    ASSERT_TRUE(load(app, round % 2 ? a : b).ok);
    EXPECT_EQ(results.grids.size(), 1u);
    EXPECT_EQ(results.signals.size(), round % 2 ? 8u : 6u);
  }
}

TEST(ResultsLoad, GridsCutTheRightAScans) {
  struct Case {
    ReportAxis x, y;
    // Positions in the order the top list must give them: x walks inside y, each axis from its
    // start toward its end.
    std::vector<std::pair<std::int32_t, std::int32_t>> positions; // in top-list order
  };
  const std::vector<Case> cases{
      {{0, -20, -10}, {0, 0, 1}, {{0, 0}, {-10, 0}, {-20, 0}}},
      {{0, 20, 10},
       {0, -10, -5},
       {{0, 0}, {10, 0}, {20, 0}, {0, -5}, {10, -5}, {20, -5}, {0, -10}, {10, -10}, {20, -10}}},
      {{5, 5, 1}, {-3, -3, 1}, {{5, -3}}},
      {{-10.9f, 10.9f, 10.9f}, {0, 0, 1}, {{-10, 0}, {0, 0}, {10, 0}}},
      // A negative increment that starts below 0 takes the A-scans in walking order.
      {{-10, -30, -10}, {0, 0, 1}, {{-10, 0}, {-20, 0}, {-30, 0}}},
      // A negative increment with ends above 0 walks down from its start.
      {{30, 10, -10}, {0, 0, 1}, {{30, 0}, {20, 0}, {10, 0}}},
      {{0, 0, 1}, {20, -20, -20}, {{0, 20}, {0, 0}, {0, -20}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << "x " << c.x.start << ".." << c.x.end << " y " << c.y.start << ".." << c.y.end);
    RunFolder spec;
    spec.report.x = c.x;
    spec.report.y = c.y;
    TempFolder folder;
    write_run_folder(folder.path(), spec);
    Host app;
    const auto answer = load(app, folder);
    ASSERT_TRUE(answer.ok) << answer.payload;
    const auto& top = app.store().results.top;
    ASSERT_EQ(top.size(), c.positions.size());
    for (std::size_t n = 0; n < top.size(); ++n) {
      const auto [x, y] = c.positions[n];
      EXPECT_EQ(top[n].x, static_cast<float>(x));
      EXPECT_EQ(top[n].y, static_cast<float>(y));
      // Each top value is the C-scan value of that same position, which shows the A-scans and
      // C-scan values are matched to their positions.
      EXPECT_EQ(top[n].value, spec.cscan(x, y));
      EXPECT_EQ(app.store().results.signals.at(results::signal_key(x, y)), expected_signal(spec, x, y))
          << x << "," << y;
    }
    // No A-scan is stored beyond the grid's positions.
    EXPECT_EQ(app.store().results.signals.size(), c.positions.size());
  }
}

TEST(ResultsLoad, OneInconsistentAxisLoadsAnEmptyGrid) {
  RunFolder spec;
  // y runs from 30 down to 0 with a positive increment, so the grid has no rows. The load still
  // succeeds but stores no position.
  spec.report.y = {30, 0, 10};
  TempFolder folder;
  write_run_folder(folder.path(), spec); // the C-scan file holds its 10 header values only
  Host app;
  const auto answer = load(app, folder);
  ASSERT_TRUE(answer.ok) << answer.payload;
  EXPECT_EQ(app.call("loaded_results_top").payload, "[]");
  EXPECT_TRUE(app.store().results.signals.empty());
  // The C-scan header values are still read into the record, even though no position is loaded.
  EXPECT_NE(metadata(app).find(R"("amplitude":2.5,"samples":8})"), std::string::npos);
}

// A negative or NaN count is refused (see the failure table).
TEST(ResultsLoad, SampleCountFromTheCScanHeaderIsTruncatedTowardZero) {
  struct Case {
    float samples_header;
    std::uint64_t samples;
    std::size_t stored;
  };
  // 8.9 is cut to 8 and 0.9 to 0; -0.0 also gives 0. With 0 samples each stored A-scan is empty.
  for (const Case& c : std::vector<Case>{{8, 8, 8}, {8.9f, 8, 8}, {0.9f, 0, 0}, {-0.0f, 0, 0}}) {
    SCOPED_TRACE(c.samples_header);
    RunFolder spec;
    spec.samples_header = c.samples_header;
    TempFolder folder;
    write_run_folder(folder.path(), spec);
    Host app;
    const auto answer = load(app, folder);
    ASSERT_TRUE(answer.ok) << answer.payload;
    const std::string json = metadata(app);
    EXPECT_NE(json.find("\"amplitude\":2.5,\"samples\":" + std::to_string(c.samples) + "}"),
              std::string::npos)
        << json;
    EXPECT_EQ(app.store().results.signals.at("X20Y10").size(), c.stored);
  }
}

TEST(ResultsLoad, StrayBytesAfterTheCScanAreDropped) {
  RunFolder spec;
  // The stray byte is not a whole 4-byte value, and the load ignores it.
  spec.cscan_stray_bytes = 1; // 65 bytes: 16 values and one byte
  TempFolder folder;
  write_run_folder(folder.path(), spec);
  Host app;
  EXPECT_TRUE(load(app, folder).ok);
  EXPECT_EQ(app.store().results.top.size(), 6u);
}

TEST(ResultsLoad, DownsamplingFactorsKeepTheirCounts) {
  RunFolder spec;
  spec.samples = 1000;
  spec.report.x = {0, 0, 1};
  spec.report.y = {0, 0, 1};
  TempFolder folder;
  write_run_folder(folder.path(), spec);
  struct Case {
    std::uint64_t factor;
    std::size_t kept;
  };
  // The kept count is 1000 / factor: 20 keeps 50 and 500 keeps 2. Factor 1001 gives 0, and the
  // A-scan is kept whole at 1000 samples.
  for (const Case& c : std::vector<Case>{{1, 1000}, {20, 50}, {500, 2}, {1001, 1000}, {999, 1000}}) {
    SCOPED_TRACE(c.factor);
    Host app;
    const auto answer = load(app, folder, c.factor);
    // 1000 / 999 = 1, and a single kept sample is refused.
    if (c.factor == 999) { // 1000 / 999 keeps one sample: refused
      EXPECT_FALSE(answer.ok);
      continue;
    }
    ASSERT_TRUE(answer.ok) << answer.payload;
    const auto& signal = app.store().results.signals.at("X0Y0");
    ASSERT_EQ(signal.size(), c.kept);
    // Downsampling keeps the first and last samples of the A-scan.
    EXPECT_EQ(signal.front(), spec.sample(0, 0, 0));
    EXPECT_EQ(signal.back(), spec.sample(0, 0, 999));
    // With one position, the side view at y = 0 holds exactly that one A-scan.
    EXPECT_EQ(app.store().results.side.at("Y0").size(), c.kept);
  }
}

// Kept samples over several huge pages of memory, filled by many pieces at once: every A-scan
// holds what downsampling it alone keeps, none of them shifted or left out.
TEST(ResultsLoad, ADownsampledGridOverSeveralHugePagesKeepsEachAScansOwnSamples) {
  RunFolder spec;
  spec.samples = 2000;
  spec.report.x = {0, 39, 1};
  spec.report.y = {0, 29, 1};
  spec.sample = [](std::int32_t x, std::int32_t y, std::uint64_t j) {
    // The amplitude x + 40y + 1 is distinct for each position, so an A-scan shifted to another
    // position would not match.
    return std::sin(static_cast<float>(j) * 0.05f + static_cast<float>(x * 7 + y) * 0.1f) *
           static_cast<float>(x + 40 * y + 1);
  };
  TempFolder folder;
  write_run_folder(folder.path(), spec);
  Host app;
  // 40 × 30 = 1,200 A-scans of 2,000 samples; halving keeps 1,000 each, and 1,200 × 1,000 × 4
  // bytes is 4.8 MB.
  const auto answer = load(app, folder, 2); // 1,200 A-scans of 1,000 samples: 4.8 MB
  ASSERT_TRUE(answer.ok) << answer.payload;
  const auto& signals = app.store().results.signals;
  for (std::int32_t y = 0; y < 30; ++y)
    for (std::int32_t x = 0; x < 40; ++x)
      ASSERT_EQ(signals.at(results::signal_key(x, y)),
                results::downsample_lttb(expected_signal(spec, x, y), 1000))
          << x << ", " << y;
}

// A later load replaces every entry of the one before: a small grid over a large one leaves
// only its own keys, a large grid over a small one gives them all anew.
TEST(ResultsLoad, ALaterLoadReplacesEveryEntryOfTheOneBefore) {
  RunFolder large;
  // x and y both run 0 to 90 by 10, giving 100 positions.
  large.report.x = {0, 90, 10};
  large.report.y = {0, 90, 10};
  large.samples = 4;
  large.sample = [](std::int32_t x, std::int32_t y, std::uint64_t j) {
    return static_cast<float>(x * 1000 + y + j);
  };
  RunFolder small;
  small.samples = 4;
  // The small run's values are the negatives of the large run's, so an entry shows which run it
  // came from.
  small.sample = [](std::int32_t x, std::int32_t y, std::uint64_t j) {
    return -static_cast<float>(x * 1000 + y + j);
  };
  TempFolder large_folder, small_folder;
  write_run_folder(large_folder.path(), large);
  write_run_folder(small_folder.path(), small);

  {
    SCOPED_TRACE("small over large");
    Host app;
    ASSERT_TRUE(load(app, large_folder).ok);
    ASSERT_TRUE(load(app, small_folder).ok);
    const auto& results = app.store().results;
    EXPECT_EQ(results.signals.size(), 6u);
    EXPECT_EQ(results.top.size(), 6u);
    EXPECT_EQ(results.signals.at("X10Y10"), expected_signal(small, 10, 10));
    EXPECT_FALSE(results.signals.contains("X30Y10")) << "the large run's A-scans are gone";
    EXPECT_FALSE(results.signals.contains("X90Y90"));
    // Side views hold all of a line's samples: the small run has 3 x positions of 4 samples each
    // on y = 10.
    EXPECT_EQ(results.side.at("Y10").size(), 3u * 4u); // the small run's three x positions
    EXPECT_FALSE(results.side.contains("Y20"));
    EXPECT_EQ(results.side.at("Y10").scans.front().front(), small.sample(0, 10, 0));
    EXPECT_EQ(results.front.at("X20").size(), 2u * 4u);
    EXPECT_FALSE(results.front.contains("X30"));
    // The small grid has 2 y lines and 3 x lines, so it has exactly that many side and front
    // views.
    EXPECT_EQ(results.side.size(), 2u);
    EXPECT_EQ(results.front.size(), 3u);
  }
  {
    SCOPED_TRACE("large over small, then large again with every other sample");
    Host app;
    ASSERT_TRUE(load(app, small_folder).ok);
    ASSERT_TRUE(load(app, large_folder).ok);
    const auto& results = app.store().results;
    EXPECT_EQ(results.signals.size(), 100u);
    EXPECT_EQ(results.signals.at("X10Y10"), expected_signal(large, 10, 10));
    EXPECT_EQ(results.side.at("Y10").size(), 10u * 4u);
    EXPECT_EQ(results.front.at("X20").scans.front().front(), large.sample(20, 0, 0));
    // Reloading the same large run with factor 2 keeps 4 / 2 = 2 samples per A-scan, which gives
    // side and front views of 10 × 2.
    ASSERT_TRUE(load(app, large_folder, 2).ok);
    EXPECT_EQ(results.signals.size(), 100u);
    EXPECT_EQ(results.signals.at("X90Y90").size(), 2u);
    EXPECT_EQ(results.side.at("Y90").size(), 10u * 2u);
    EXPECT_EQ(results.front.at("X0").size(), 10u * 2u);
  }
}

// What the loads of a sequence must leave under each key: the entries of the last successful
// load's grid, one for each of its positions and lines, and nothing else; a failed load leaves
// them alone.
struct KeyedViews {
  // signal_key, side_key and front_key give the same keys the store uses, so these maps can be
  // compared with it entry by entry.
  std::map<std::string, std::vector<float>> signals;
  std::map<std::string, std::vector<ViewPoint>> side, front;

  void load(const RunFolder& spec, std::uint64_t downsample) {
    // Clearing first models the rule that a successful load replaces every entry of the load
    // before it.
    signals.clear();
    side.clear();
    front.clear();
    const auto xs = axis_positions(spec.report.x);
    const auto ys = axis_positions(spec.report.y);
    const auto scan = [&](std::int32_t x, std::int32_t y) {
      // The threshold is spec.samples / downsample, which is what the loader must keep of each
      // A-scan.
      return results::downsample_lttb(expected_signal(spec, x, y), spec.samples / downsample);
    };
    for (std::int32_t y : ys)
      for (std::int32_t x : xs)
        signals[results::signal_key(x, y)] = scan(x, y);
    // A side line (along_x) runs over the x positions at y = at, and a front line runs over the y
    // positions at x = at. Points follow position order, then sample index.
    const auto line = [&](std::int32_t at, bool along_x) {
      std::vector<ViewPoint> points;
      for (std::int32_t p : along_x ? xs : ys) {
        const auto values = along_x ? scan(p, at) : scan(at, p);
        for (std::size_t j = 0; j < values.size(); ++j)
          points.push_back({static_cast<float>(p), static_cast<float>(j), values[j]});
      }
      return points;
    };
    for (std::int32_t y : ys)
      side[results::side_key(y)] = line(y, true);
    for (std::int32_t x : xs)
      front[results::front_key(x)] = line(x, false);
  }
};

TEST(ResultsLoad, ASequenceOfLoadsAnswersEveryKeyFromTheLastSuccessfulLoadOnly) {
  struct Load {
    ReportAxis x, y;
    std::uint64_t downsample;
    // The missing value is only noticed after the report and C-scan have been read, so a failed
    // load has passed every other check.
    bool fails; // the A-scan file one value short: refused after everything else passed
  };
  struct Case {
    const char* name;
    std::vector<Load> loads;
  };
  const ReportAxis to90{0, 90, 10}, to20{0, 20, 10}, to10{0, 10, 10};
  const std::vector<Case> cases{
      {"small over large", {{to90, to90, 1, false}, {to20, to10, 1, false}}},
      {"large over small", {{to20, to10, 1, false}, {to90, to90, 2, false}}},
      {"overlapping shifted grids",
       {{{0, 40, 10}, {0, 20, 10}, 1, false},
        {{20, 60, 10}, {10, 30, 10}, 1, false},
        {{-15, 45, 15}, {0, 20, 20}, 4, false},
        {{0, -40, -20}, {20, 0, -10}, 1, false},
        {{0, 60, 10}, {0, 30, 10}, 2, false}}},
      {"a failed load between",
       {{to90, to90, 1, false},
        {{50, 150, 10}, to90, 1, true},
        {to20, to10, 1, false},
        {to90, to90, 4, true},
        {to90, to90, 4, false}}},
      // Each later grid covers only part of the first: fewer rows, fewer columns, a coarser
      // step; then a finer one covers them all.
      {"grids that cover part of another",
       {{to90, to90, 1, false},
        {to90, to10, 1, false},
        {to20, to90, 1, false},
        {{0, 90, 30}, to90, 1, false},
        {{0, 90, 5}, {-10, 90, 10}, 1, false}}},
      {"the same run again and again",
       {{to90, to20, 1, false}, {to90, to20, 2, false}, {to90, to20, 1, false}}},
      // No y position: the x positions' front views are made anew, empty, and no A-scan is.
      {"a grid without rows",
       {{to90, to90, 1, false}, {to20, {30, 0, 10}, 1, false}, {to20, to10, 1, false}}},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every position of the case and some beside them.
    std::set<std::int32_t> xs{5, -7, 1000}, ys{5, -7, 1000};
    for (const Load& l : c.loads) {
      for (std::int32_t x : axis_positions(l.x))
        xs.insert(x);
      for (std::int32_t y : axis_positions(l.y))
        ys.insert(y);
    }
    Host app;
    KeyedViews expected;
    for (std::size_t n = 0; n < c.loads.size(); ++n) {
      const Load& l = c.loads[n];
      SCOPED_TRACE(::testing::Message() << "after load " << n);
      RunFolder spec;
      spec.report.x = l.x;
      spec.report.y = l.y;
      // The load index n is built into every value, so an entry left over from an earlier load can
      // never equal the expected one.
      spec.sample = [n](std::int32_t x, std::int32_t y, std::uint64_t j) {
        return static_cast<float>(static_cast<std::int64_t>(n) * 1000000 + x * 1000 + y * 10) +
               static_cast<float>(j);
      };
      if (l.fails) spec.ascan_missing_values = 1;
      TempFolder folder;
      write_run_folder(folder.path(), spec);
      ASSERT_EQ(load(app, folder, l.downsample).ok, !l.fails);
      // The model changes only on success, because a failed load must leave every key as it was.
      if (!l.fails) expected.load(spec, l.downsample);

      const auto& stored = app.store().results;
      EXPECT_EQ(stored.grids.size(), 1u) << "one result's views, whatever came before";
      EXPECT_EQ(stored.signals.size(), expected.signals.size());
      EXPECT_EQ(stored.side.size(), expected.side.size());
      EXPECT_EQ(stored.front.size(), expected.front.size());
      for (std::int32_t y : ys) {
        for (std::int32_t x : xs) {
          const auto entry = expected.signals.find(results::signal_key(x, y));
          // The key must be present exactly when the model has it, and the reply must be its
          // A-scan or "[]".
          ASSERT_EQ(stored.signals.contains(results::signal_key(x, y)), entry != expected.signals.end())
              << x << "," << y;
          ASSERT_EQ(app.call("loaded_results_signal", {{"x", x}, {"y", y}}).payload,
                    entry == expected.signals.end() ? "[]" : json_float_list(entry->second))
              << x << "," << y;
        }
      }
      for (const auto& [axis, key, map, command, arg] :
           {std::tuple{&ys, &results::side_key, &expected.side, "loaded_results_side", "y"},
            std::tuple{&xs, &results::front_key, &expected.front, "loaded_results_front", "x"}}) {
        // The stored map is chosen by which model map the tuple points at, so one loop checks both
        // side and front views.
        const auto& lookup = map == &expected.side ? stored.side : stored.front;
        for (std::int32_t p : *axis) {
          const auto entry = map->find(key(p));
          ASSERT_EQ(lookup.contains(key(p)), entry != map->end()) << command << " " << p;
          ASSERT_EQ(app.call(command, {{arg, p}}).payload,
                    entry == map->end() ? "[]" : view_reply(entry->second))
              << command << " " << p;
        }
      }
    }
  }
}

TEST(ResultsLoad, PathWithTrailingSeparatorStillFindsTheFiles) {
  TempFolder folder;
  write_run_folder(folder.path(), RunFolder{});
  Host app;
  // "<folder>\" + "\utPelmin.txt": two separators in a row, which this machine reads as one.
  const auto answer = app.call("results_load", {{"path", page_path(folder) + "\\"}, {"downsample", 1}});
  EXPECT_TRUE(answer.ok) << answer.payload;
}

} // namespace
} // namespace kv::test

namespace kv::test {
namespace {

// A grid large enough that its A-scans are read and downsampled in many pieces on several
// threads, with room after every row of the A-scan file (the row stride is above the number of
// x positions) and a negative y axis.
RunFolder wide_grid() {
  RunFolder spec;
  // 41 x positions by 33 y positions, with y walking downward from 0 to -320.
  spec.report.x = {-200, 200, 10}; // 41 positions
  spec.report.y = {0, -320, -10};  // 33 positions
  spec.samples = 1000;
  // Each A-scan row holds 44 slots for 41 positions, leaving 3 unused A-scans of room after every
  // row.
  spec.ascan_row_length = 44;
  spec.stride_header = 44.0f;
  spec.sample = [](std::int32_t x, std::int32_t y, std::uint64_t j) {
    const float t = static_cast<float>(j);
    // A decaying sine plus a term taken modulo 13 of x, y and j, so neighbouring positions and
    // samples differ.
    return std::sin(t * 0.05f + static_cast<float>(x) * 0.01f) *
               std::exp(-t / (300.0f + static_cast<float>(-y))) +
           static_cast<float>((x * 31 + y * 17 + static_cast<std::int64_t>(j) * 7) % 13) / 100.0f;
  };
  return spec;
}

TEST(ResultsLoadOnAllCores, EverySignalAndViewIsTheDownsampledAScanOfItsPosition) {
  const RunFolder spec = wide_grid();
  TempFolder folder;
  write_run_folder(folder.path(), spec);
  const auto xs = axis_positions(spec.report.x);
  const auto ys = axis_positions(spec.report.y);
  for (std::uint64_t factor : {1u, 4u}) {
    SCOPED_TRACE(::testing::Message() << "downsample " << factor);
    Host app;
    const auto answer = load(app, folder, factor);
    ASSERT_TRUE(answer.ok) << answer.payload;
    // Factor 1 keeps all 1,000 samples and factor 4 keeps 250.
    const std::uint64_t threshold = spec.samples / factor;
    std::map<std::int32_t, std::vector<ViewPoint>> side, front;
    for (std::int32_t y : ys) {
      for (std::int32_t x : xs) {
        const auto expected = results::downsample_lttb(expected_signal(spec, x, y), threshold);
        ASSERT_EQ(expected.size(), spec.samples / factor);
        ASSERT_EQ(app.store().results.signals.at(results::signal_key(x, y)), expected) << x << "," << y;
        for (std::size_t j = 0; j < expected.size(); ++j) {
          // Side points are added in the loop's order, x inside y, which is already the side
          // views' order. Front points arrive y outer and must be reordered.
          side[y].push_back({static_cast<float>(x), static_cast<float>(j), expected[j]});
          front[x].push_back({static_cast<float>(y), static_cast<float>(j), expected[j]});
        }
      }
    }
    EXPECT_EQ(app.store().results.signals.size(), xs.size() * ys.size());
    // The front views walk y inside x: rebuild them in that order.
    for (auto& [x, points] : front) {
      // A stable sort by each point's place in ys keeps the sample order within each y.
      std::stable_sort(points.begin(), points.end(), [&](const ViewPoint& a, const ViewPoint& b) {
        return std::find(ys.begin(), ys.end(), a.position) < std::find(ys.begin(), ys.end(), b.position);
      });
    }
    // Checks the first, a middle and the last line of each kind instead of every one.
    for (std::int32_t y : {ys.front(), ys[17], ys.back()})
      EXPECT_EQ(app.call("loaded_results_side", {{"y", y}}).payload, view_reply(side[y])) << y;
    for (std::int32_t x : {xs.front(), xs[20], xs.back()})
      EXPECT_EQ(app.call("loaded_results_front", {{"x", x}}).payload, view_reply(front[x])) << x;
    const std::string signal = app.call("loaded_results_signal", {{"x", xs[3]}, {"y", ys[5]}}).payload;
    EXPECT_EQ(signal,
              json_float_list(results::downsample_lttb(expected_signal(spec, xs[3], ys[5]), threshold)));
  }
}

TEST(ResultsLoadOnAllCores, AShortAScanFileFailsBeforeAnythingIsStored) {
  RunFolder spec = wide_grid();
  // 3 × 1000 removes the unused room after the last row, and one more sample cuts the last real
  // A-scan short.
  spec.ascan_missing_values = 3 * 1000 + 1; // the room after the last row and one sample of it
  TempFolder folder;
  write_run_folder(folder.path(), spec);
  for (std::uint64_t factor : {1u, 4u}) {
    Host app;
    const auto answer = load(app, folder, factor);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.payload.rfind("Invalid A-scan data, ", 0), 0u) << answer.payload;
    // A fresh Host is used each time, so empty maps show that the failed load stored nothing, not
    // even part of a grid.
    EXPECT_TRUE(app.store().results.signals.empty());
    EXPECT_TRUE(app.store().results.side.empty());
    EXPECT_EQ(app.call("loaded_results_top").payload, "[]");
  }
}

// A reload over the same grid reads into the memory of the run it replaces, but never while
// an A-scan or view of that run is still being read (a reply written after the lock is let
// go): such a copy keeps the values it was taken with.
TEST(ResultsLoadOnAllCores, AReloadLeavesTheViewsStillReadAsTheyWere) {
  RunFolder first = wide_grid();
  RunFolder second = wide_grid();
  second.sample = [](std::int32_t x, std::int32_t y, std::uint64_t j) {
    // A second function with the same grid, so each reload reads into a grid of the same shape
    // with different values.
    return static_cast<float>(x - y) + static_cast<float>(j % 29) / 4.0f;
  };
  TempFolder a, b;
  write_run_folder(a.path(), first);
  write_run_folder(b.path(), second);
  const auto xs = axis_positions(first.report.x);
  const auto ys = axis_positions(first.report.y);
  for (std::uint64_t factor : {1u, 4u}) {
    for (bool held : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "downsample " << factor << (held ? ", a view held" : ""));
      const std::uint64_t threshold = first.samples / factor;
      Host app;
      ASSERT_TRUE(load(app, a, factor).ok);
      std::optional<SignalView> signal;
      std::optional<SectionView> side;
      if (held) {
        // The held copies of a signal and a side view, taken before the reloads, must keep the
        // first run's values throughout.
        signal = app.store().results.signals.at(results::signal_key(xs[2], ys[3]));
        side = app.store().results.side.at(results::side_key(ys[3]));
      }
      for (const auto& [folder, spec] :
           {std::pair{&b, &second}, std::pair{&a, &first}, std::pair{&b, &second}}) {
        ASSERT_TRUE(load(app, *folder, factor).ok);
        for (std::int32_t y : {ys.front(), ys[3], ys.back()})
          for (std::int32_t x : {xs.front(), xs[2], xs.back()})
            ASSERT_EQ(app.store().results.signals.at(results::signal_key(x, y)),
                      results::downsample_lttb(expected_signal(*spec, x, y), threshold))
                << x << "," << y;
      }
      EXPECT_EQ(app.store().results.signals.size(), xs.size() * ys.size());
      if (held) {
        // After three reloads the held views still hold the first run's downsampled A-scans.
        EXPECT_EQ(*signal, results::downsample_lttb(expected_signal(first, xs[2], ys[3]), threshold));
        ASSERT_EQ(side->scans.size(), xs.size());
        for (std::size_t k = 0; k < xs.size(); ++k)
          EXPECT_EQ(side->scans[k],
                    results::downsample_lttb(expected_signal(first, xs[k], ys[3]), threshold));
      }
    }
  }
}

// Queries sent while a load runs wait for it: each one sees the store either before the load
// or after it, never a grid half built.
TEST(ResultsLoadOnAllCores, QueriesDuringALoadSeeTheStoreBeforeOrAfterIt) {
  RunFolder before;
  before.samples = 16;
  // A constant -1 over the default 3 × 2 grid with 16 samples, so every reply from this run is
  // easy to tell apart.
  before.sample = [](std::int32_t, std::int32_t, std::uint64_t) { return -1.0f; };
  RunFolder after = wide_grid();
  after.report.y = {0, -800, -10}; // 81 rows
  TempFolder a, b;
  write_run_folder(a.path(), before);
  write_run_folder(b.path(), after);
  Host app;
  ASSERT_TRUE(load(app, a).ok);
  // 6 is the default 3 × 2 grid; 41 × 81 is the wide grid with 81 rows.
  const std::size_t old_top = 6, new_top = 41 * 81;

  std::atomic<bool> done{false};
  std::thread loader([&] {
    for (int i = 0; i < 3; ++i) {
      // Factors 1, 4, 1, so the replies alternate between A-scans of 1,000 samples and of 250.
      EXPECT_TRUE(load(app, b, i % 2 ? 4 : 1).ok);
    }
    done = true;
  });
  int observed = 0;
  // Querying keeps going until the loader is done and at least one round has run, so the checks
  // run even if the loads finish first.
  while (!done || observed == 0) {
    const auto top = nlohmann::json::parse(app.call("loaded_results_top").payload);
    EXPECT_TRUE(top.size() == old_top || top.size() == new_top) << top.size();
    const auto side = nlohmann::json::parse(app.call("loaded_results_side", {{"y", 0}}).payload);
    // The y = 0 line holds 3 × 16 values before the loads, and 41 × 1000 or 41 × 250 after one;
    // any other size is a half-built grid.
    EXPECT_TRUE(side.size() == 3 * 16 || side.size() == 41 * 1000 || side.size() == 41 * 250) << side.size();
    const auto metadata = nlohmann::json::parse(app.call("loaded_results_metadata").payload);
    // The record's sample count is the header's 1,000 whatever the downsample factor, so only 16
    // or 1000 may be seen.
    EXPECT_TRUE(metadata["samples"] == 16 || metadata["samples"] == 1000) << metadata["samples"];
    ++observed;
  }
  loader.join();
  // Once the loader has joined, the last load's full top list is in place.
  EXPECT_EQ(nlohmann::json::parse(app.call("loaded_results_top").payload).size(), new_top);
}

} // namespace
} // namespace kv::test
