// What the engine writes is what the results loader reads: every report row of the set-up's
// probe and defect tables inside its window, and data files sized by the loader's grid.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine_support.h"

namespace kv::test::engine {
namespace {

// One report row the loader looks for. table is the loader table it belongs to, and "shared" rows
// are checked for every set-up. phrase is an RE2 pattern locating the row. value is the pattern of
// each number. count values must be found within window bytes after the phrase. may_be_absent lets
// the whole row be missing, but a row that is present must still have its full count.
struct Row {
  const char* table;
  const char* phrase;
  const char* value;
  std::size_t count;
  std::size_t window;
  bool may_be_absent;
};

// One alternation serves two rows of the swl table: one reads the type letter after it, the other
// the beam angle.
const char* const kProbeType = "(SV type with beam angle:|SH type with beam angle:|L type with beam angle:)";
const char* const kProbeShape =
    "(Elliptic probe with axes in x and y dirs:|Rectangular probe with sides in x and y dirs:)";
// A decimal point is required, so "3.0000" and "-60.0000" match but a bare "3" does not.
const char* const kNumber = R"(-?\d+\.\d+)";
const char* const kCentre = "The x- and y- coordinates of the defect centre are:";
const char* const kDepth = "The depth to the centre of the defect is:";
const char* const kEulers = "Euler angles for defect tilt and skew, etha, phi:";

// The loader's identifier table ("\d+{1,4}" and "\d+{1}" in their equivalent form "\d+").
const std::vector<Row> kRows = {
    {"shared", "The component's compressional and shear wavespeeds are:", kNumber, 2, 17, false},
    {"shared", R"(Scan along x axis, start, end and increment\r\n.+\(0 is above the defect\):)", kNumber, 3,
     25, false},
    {"shared", R"(Scan along y axis, start, end and increment\r\n.+\(0 is above the defect\):)", kNumber, 3,
     25, false},
    {"shared", "Frequency and bandwidth:", kNumber, 2, 15, false},
    {"shared", R"(Couplant \(0=fluid, 1=glued\):)", kNumber, 1, 6, true},
    {"shared", "Calibration by.+with diameter and depth:", kNumber, 2, 16, true},
    {"shared", "The number of frequencies used are:", R"(\d+)", 1, 4, false},
    {"shared", "The time start, end, and increment:", kNumber, 3, 24, false},
    {"shared", "The accuracy index is:", R"(\d+)", 1, 2, false},
    {"shared", ".True. probe angle:", kNumber, 1, 8, true},
    {"shared", "Uncalibrated maximum output signal in dB:", R"(-?\d?\.?\d+)", 2, 12, true},
    {"swl", kProbeType, "(SV|SH|L)", 1, 6, false},
    {"swl", kProbeType, kNumber, 1, 6, false},
    {"swl", kProbeShape, kNumber, 2, 18, false},
    {"swl", "Probe rotation counterclockwise relative x direction:", kNumber, 1, 6, true},
    {"swl", "Probe divided into nr of elements in x and y dir:", R"(\d{1})", 2, 6, true},
    {"swl", "Near field length and wavelength:", kNumber, 2, 18, true},
    {"immersion", "Immersion probe in a fluid with wave speed:", kNumber, 1, 12, false},
    {"immersion", "and density ratio to the solid component:", kNumber, 1, 12, false},
    {"immersion", "Distance between probe and component:", kNumber, 1, 12, false},
    {"immersion", R"(Euler angles \(zyz\) of probe orientation:)", kNumber, 3, 24, false},
    {"sc", kCentre, kNumber, 2, 18, false},
    {"sc", kDepth, kNumber, 1, 10, false},
    {"sc", "Defect is .+ with diameter:", kNumber, 1, 10, false},
    {"esi", kCentre, kNumber, 2, 18, false},
    {"esi", kDepth, kNumber, 1, 10, false},
    {"esi",
     R"(Defect is an elastic sphere with diameter, rel. density, and compressional\r\nand shear wavespeeds:)",
     R"(-?\d+\.\d{3})", 4, 32, false},
    {"cc", kCentre, kNumber, 2, 18, false},
    {"cc", kDepth, kNumber, 1, 10, false},
    {"cc", "Defect is a penny-shaped crack with diameter:", kNumber, 1, 10, false},
    {"cc", kEulers, kNumber, 2, 18, false},
    {"sphc", kCentre, kNumber, 2, 18, false},
    {"sphc", kDepth, kNumber, 1, 9, false},
    {"sphc", "Defect is a spheroidal cavity with axes:", kNumber, 2, 18, false},
    {"sphc", kEulers, kNumber, 2, 18, false},
    {"rc", kCentre, kNumber, 2, 18, false},
    {"rc", kDepth, kNumber, 1, 10, false},
    {"rc", "Defect is a rectangular open crack with sides and tilt from vertical:", kNumber, 3, 30, false},
    {"slc", kCentre, kNumber, 2, 18, false},
    {"slc", kDepth, kNumber, 1, 10, false},
    {"slc", "Defect is a strip-like open crack with width and tiltfrom vertical:", kNumber, 2, 18, false},
    {"sdh", kCentre, kNumber, 2, 18, false},
    {"sdh", kDepth, kNumber, 1, 10, false},
    {"sdh", "Defect is a side-drilled hole with diameter:", kNumber, 1, 10, false},
    {"sbsl", kCentre, kNumber, 2, 18, false},
    {"sbsl", "The depth to the back surface is:", kNumber, 1, 10, false},
    {"sbsl", "The width of the crack is:", kNumber, 1, 10, false},
    {"sbsl", "The crack is tilted from the vertical with the angle:", kNumber, 1, 10, false},
    {"sbsl", "The back surface is tilted from the horisontal with the angle:", kNumber, 1, 10, false},
};

// The loader's selection phrases of the defect tables.
const std::vector<std::pair<const char*, const char*>> kDefectPhrases = {
    {"sc", "Defect is a spherical cavity"},
    {"esi", "Defect is an elastic sphere"},
    {"cc", "Defect is a penny-shaped crack"},
    {"sphc", "Defect is a spheroidal cavity"},
    {"rc", "Defect is a rectangular open crack"},
    {"slc", "Defect is a strip-like open crack"},
    {"sdh", "Defect is a side-drilled hole"},
    {"sbsl", "Defect is a surface-breaking strip-like open crack"},
};

// found tells whether the phrase matched at all. texts holds every value match inside the window,
// in order.
struct Values {
  bool found = false;
  std::vector<std::string> texts;
};

// The identifier loop's reading of one row: the window from the phrase's first byte to
// `window` bytes past its end, searched for the value pattern.
Values read_row(const std::string& report, const Row& row) {
  Values out;
  re2::StringPiece input(report), match;
  // The phrase is wrapped in a group so match captures the leftmost whole occurrence in the
  // report. Later occurrences are never looked at.
  if (!RE2::PartialMatch(input, "(" + std::string(row.phrase) + ")", &match)) return out;
  out.found = true;
  // Byte offset of the phrase, taken from the StringPiece pointer into report's own buffer.
  std::size_t begin = match.data() - report.data();
  // For example, a 40-byte phrase at offset 1000 with window 18 gives end 1058: the window covers
  // the phrase itself and the 18 bytes after it.
  std::size_t end = begin + match.size() + row.window;
  // A window running past the report counts as a failure, yet the search below still clamps to the
  // report's end.
  EXPECT_LE(end, report.size()) << "window beyond the report: " << row.phrase;
  re2::StringPiece window(report.data() + begin, std::min(end, report.size()) - begin);
  RE2 value("(" + std::string(row.value) + ")");
  re2::StringPiece found;
  // The window starts at the phrase, so the phrase's own text is searched too. Digits in it such
  // as "(0 is above the defect)" or "0=fluid" do not match kNumber, which needs a decimal point.
  // FindAndConsume advances past each match, so values never overlap.
  while (RE2::FindAndConsume(&window, value, &found))
    out.texts.emplace_back(found);
  return out;
}

// One engine run: its set-up, the loader tables it must select besides "shared", and a few
// "phrase=first value" checks.
struct Case {
  const char* name;
  EngineSetup setup;
  std::vector<const char*> tables; // besides shared
  std::vector<std::string> expect; // "phrase=first value" for a few rows
};

// The default set-up with only its defect lines replaced.
EngineSetup with_defect(const std::string& lines) {
  EngineSetup s;
  s.defect = lines;
  return s;
}

// One case per defect table, plus a rough strip-like crack that selects no defect table. For that
// case every phrase in kDefectPhrases must be absent from its report.
std::vector<Case> cases() {
  std::vector<Case> out = {
      {"side-drilled hole",
       EngineSetup{},
       {"swl", "sdh"},
       {"Defect is a side-drilled hole with diameter:=3.0000", std::string(kDepth) + "=30.0000"}},
      {"spherical cavity",
       with_defect(" 11 , 20   Defect Type and Centre Depth (LDTY, DZ)\n 4   Defect Diameter (DA)\n 50   "
                   "Backwall Depth (BZ)\n"),
       {"swl", "sc"},
       {"Defect is .+ with diameter:=4.0000"}},
      {"elastic sphere",
       with_defect(" 2 , 20   Defect Type and Centre Depth (LDTY, DZ)\n 4 , 2.5 , 2.7 , 1.3   Defect "
                   "Diameter, Relative Density, Inclusion Longitudinal and Inclusion Transversal Wavespeed "
                   "(DA, DRR, CPI, CSI)\n"),
       {"swl", "esi"},
       {}},
      {"penny-shaped crack",
       with_defect(" 3 , 20   Defect Type and Centre Depth (LDTY, DZ)\n 6 , 45 , 0   Defect Diameter, Euler "
                   "Angles Phi and Theta (DA, ETHA, PHI)\n 3   Circular variant (LDC)\n 0.5 , 2   Stress "
                   "Quotient, Contact Diameter (DC, DAC)\n"),
       {"swl", "cc"},
       {std::string(kEulers) + "=45.0000"}},
      {"spheroidal cavity",
       with_defect(" 4 , 20   Defect Type and Centre Depth (LDTY, DZ)\n 6 , 3 , 10 , 20   Defect Diameter, "
                   "Defect Height, Euler Angles Phi and Theta (DA, DB, ETHA, PHI)\n"),
       {"swl", "sphc"},
       {"Defect is a spheroidal cavity with axes:=6.0000"}},
      {"rectangular crack",
       with_defect(" 35 , 20   Defect Type and Centre Depth (LDTY, DZ)\n 10 , 5 , 15 , 0   Defect Length, "
                   "Defect Height, Tilt of Crack, Tilt from Horizontal (A, B, PS, ET)\n 0.05 , 0.5   RMS "
                   "Height, Roughness Corr Length (PSI, LZ)\n"),
       {"swl", "rc"},
       {}},
      {"strip-like crack",
       with_defect(" 17 , 20   Defect Type and Centre Depth (LDTY, DZ)\n 5 , -10 , 0   Defect Diameter, Tilt "
                   "of Crack, Tilt from Horizontal (DA, PS, ET)\n 40   Backwall Depth (BZ)\n"),
       {"swl", "slc"},
       {}},
      {"rough strip-like crack",
       with_defect(" 27 , 20   Defect Type and Centre Depth (LDTY, DZ)\n 5 , 0   Defect Diameter, Tilt of "
                   "Crack (DA, PS)\n 0.05 , 0.5   RMS Height, Roughness Corr Length (PSI, LZ)\n"),
       {"swl"},
       {}},
      {"surface-breaking crack",
       with_defect(" 19 , 40   Defect Type and Centre Depth (LDTY, DZ)\n 5 , 0 , 0   Defect Diameter, Tilt "
                   "of Crack, Tilt from Horizontal (DA, PS, ET)\n"),
       {"swl", "sbsl"},
       {"The depth to the back surface is:=40.0000"}},
  };
  // The default set-up with calibration lines, imode 13, angle -60 and psi -90.5. It must report a
  // calibration diameter of 2.4000 and probe type L.
  EngineSetup calibrated;
  calibrated.calibration =
      " 1   Calibration Type (LCTY)\n 2.4 , 30   Calibration Diameter and Depth (CA, CZ)\n";
  calibrated.imode = 13;
  calibrated.angle = -60;
  calibrated.psi = -90.5;
  out.push_back({"focused longitudinal probe, calibrated",
                 calibrated,
                 {"swl", "sdh"},
                 {"Calibration by.+with diameter and depth:=2.4000", std::string(kProbeType) + "=L"}});
  return out;
}

TEST(EngineOutput, ReportHoldsEveryRowOfTheSetUpsTablesInsideItsWindow) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    Folder folder;
    write_text(folder / "quordat", quordat(c.setup));
    ASSERT_EQ(run_engine(folder).code, 0);
    const std::string report = read_text(folder / "utPelmin.txt");

    // Several phrases in kRows spell "\r\n" literally, so every line feed in the report must
    // follow a carriage return, including one at offset 0.
    for (std::size_t i = 0; i < report.size(); ++i) {
      if (report[i] == '\n') {
        ASSERT_TRUE(i > 0 && report[i - 1] == '\r') << "bare line feed at " << i;
      }
    }
    // Loader tables selected for this case: "shared" first, then the case's own.
    std::vector<std::string> tables = {"shared"};
    tables.insert(tables.end(), c.tables.begin(), c.tables.end());
    for (const Row& row : kRows) {
      bool selected = std::find(tables.begin(), tables.end(), row.table) != tables.end();
      if (!selected) continue;
      SCOPED_TRACE(row.phrase);
      Values v = read_row(report, row);
      // An optional row may be missing, but once found its value count must still match.
      if (row.may_be_absent && !v.found) continue;
      ASSERT_TRUE(v.found);
      EXPECT_EQ(v.texts.size(), row.count);
    }
    // Each defect phrase must appear exactly when its table is selected, so the report names no
    // defect it does not describe.
    for (const auto& [table, phrase] : kDefectPhrases) {
      bool selected = std::find(tables.begin(), tables.end(), table) != tables.end();
      EXPECT_EQ(RE2::PartialMatch(report, phrase), selected) << phrase;
    }
    EXPECT_TRUE(RE2::PartialMatch(report, kProbeType));
    // Every case here uses a contact probe, so no immersion row may appear.
    EXPECT_FALSE(RE2::PartialMatch(report, "Immersion probe in a fluid with wave speed:"));
    for (const std::string& expected : c.expect) {
      // The split is at the last '=', so a phrase that itself contains '=' would stay whole.
      std::string phrase = expected.substr(0, expected.rfind('='));
      std::string value = expected.substr(expected.rfind('=') + 1);
      const Row* row = nullptr;
      // Picks the first row with this exact phrase among the selected tables. kDepth occurs in
      // several tables, but at most one defect table is selected per case.
      for (const Row& r : kRows) {
        if (r.phrase == phrase && std::find(tables.begin(), tables.end(), r.table) != tables.end()) {
          row = &r;
          break;
        }
      }
      ASSERT_NE(row, nullptr) << phrase;
      Values v = read_row(report, *row);
      ASSERT_FALSE(v.texts.empty()) << phrase;
      // The first value is compared as text, so "30.0000" also pins the printed format of four
      // decimals.
      EXPECT_EQ(v.texts[0], value) << phrase;
    }
  }
}

TEST(EngineOutput, ImmersionProbeGivesTheImmersionRowsBesideTheProbeRows) {
  std::string text = quordat(EngineSetup{});
  // Everything from the default transmitter line up to the defect line starting " 8 , 30" is
  // replaced by four immersion lines.
  std::size_t mode = text.find(" 2 , 0 , 0   Focus");
  std::size_t defect = text.find(" 8 , 30");
  text = text.substr(0, mode) +
         " 4 , 1 , 0   Focus, Shape and Coupling (IMODE, ISHA, COUP)\n"
         " 20 , 8 , 8   Height, Shape X, Shape Y (PD, PA, PB)\n"
         " 0.17 , 1.48   Immersion Density and Wavespeed (RF, CF)\n"
         " 0 , 10 , 0   Immersion Euler Angles, Phi, Theta and Psi (FPHI, FTHE, FPSI)\n" +
         text.substr(defect);
  Folder folder;
  write_text(folder / "quordat", text);
  Outcome outcome = run_engine(folder);
  ASSERT_EQ(outcome.code, 0) << outcome.error;
  const std::string report = read_text(folder / "utPelmin.txt");
  // Both the immersion rows and the ordinary probe rows must be present with their counts.
  for (const Row& row : kRows) {
    if (std::string(row.table) != "immersion" && std::string(row.table) != "swl") continue;
    SCOPED_TRACE(row.phrase);
    Values v = read_row(report, row);
    if (row.may_be_absent && !v.found) continue;
    ASSERT_TRUE(v.found);
    EXPECT_EQ(v.texts.size(), row.count);
  }
  // Refraction from 10 degrees in a fluid of 1.48 mm/µs into 5.9 mm/µs longitudinal waves.
  Values angle = read_row(report, kRows[12]);
  ASSERT_EQ(angle.texts.size(), 1u);
  EXPECT_NEAR(std::stod(angle.texts[0]), std::asin(5.9 / 1.48 * std::sin(10 * M_PI / 180)) * 180 / M_PI,
              0.01);
  EXPECT_EQ(read_row(report, kRows[11]).texts, std::vector<std::string>{"L"});
}

// Truncates the three floats toward zero, then steps from start toward end inclusive. 10.9, 20.5,
// 2.7 become 10, 20, 2, giving 10 to 20 in 6 positions. -30, 30, 7 gives 9 positions ending at 26.
// A zero increment gives an empty axis.
std::vector<int> loader_axis(float s, float e, float i) {
  std::int64_t a = static_cast<std::int64_t>(s), b = static_cast<std::int64_t>(e),
               c = static_cast<std::int64_t>(i);
  std::vector<int> out;
  if (c > 0) {
    for (std::int64_t v = a; v <= b; v += c)
      out.push_back(static_cast<int>(v));
  } else if (c < 0) {
    for (std::int64_t v = a; v >= b; v += c)
      out.push_back(static_cast<int>(v));
  }
  return out;
}

TEST(EngineOutput, DataFilesAreSizedByTheLoadersGrid) {
  struct Grid {
    const char* x;
    const char* y;
    std::size_t nx, ny;
  };
  const std::vector<Grid> grids = {
      {"-60 , 60 , 2", "-4 , 4 , 2", 61, 5},
      {"0 , -20 , -10", "0 , 10 , 10", 3, 2},   // a falling axis from 0
      {"30 , -30 , -10", "-2 , -6 , -2", 7, 3}, // falling axes across and below 0
      {"10.9 , 20.5 , 2.7", "0 , 0 , 1", 6, 1}, // fractions are truncated: 10 to 20 by 2
      {"-30 , 30 , 7", "-5 , 5 , 5", 9, 3},     // the end is not on the grid
  };
  for (const Grid& g : grids) {
    SCOPED_TRACE(g.x);
    EngineSetup s;
    s.scan_x = g.x;
    s.scan_y = g.y;
    Folder folder;
    write_text(folder / "quordat", quordat(s));
    ASSERT_EQ(run_engine(folder).code, 0);
    const std::string report = read_text(folder / "utPelmin.txt");
    // kRows 1, 2 and 7 are the x scan, y scan and time rows, each with three values.
    Values x = read_row(report, kRows[1]), y = read_row(report, kRows[2]), t = read_row(report, kRows[7]);
    ASSERT_EQ(x.texts.size(), 3u);
    ASSERT_EQ(y.texts.size(), 3u);
    ASSERT_EQ(t.texts.size(), 3u);
    auto xs = loader_axis(std::stof(x.texts[0]), std::stof(x.texts[1]), std::stof(x.texts[2]));
    auto ys = loader_axis(std::stof(y.texts[0]), std::stof(y.texts[1]), std::stof(y.texts[2]));
    EXPECT_EQ(xs.size(), g.nx);
    EXPECT_EQ(ys.size(), g.ny);

    std::vector<float> top = read_floats(folder / "utPelmin-C.dat");
    // utPelmin-C.dat holds 10 header floats and then one value per scan position.
    ASSERT_EQ(top.size(), 10 + xs.size() * ys.size());
    EXPECT_EQ(top[0], static_cast<float>(xs.size())); // A-scans per row
    const std::size_t samples = static_cast<std::size_t>(top[2]);
    double start = std::stod(t.texts[0]), end = std::stod(t.texts[1]), step = std::stod(t.texts[2]);
    // Samples follow the reported gate. For example start 10, end 40, step 0.05 gives llround(600)
    // + 1 = 601. Rounding guards against a quotient such as 599.9999 being truncated.
    EXPECT_EQ(samples, static_cast<std::size_t>(std::llround((end - start) / step)) + 1);
    // The A-scan file holds one 4-byte float per sample per position and nothing else.
    EXPECT_EQ(std::filesystem::file_size(folder / "utPelmin-A.dat"), xs.size() * ys.size() * samples * 4);
    float best = *std::max_element(top.begin() + 10, top.end());
    // C-scan values are in decibels below the scan's largest echo, so the largest is exactly 0.
    EXPECT_EQ(best, 0.0f); // decibels below the scan's largest echo
  }
}

} // namespace
} // namespace kv::test::engine
