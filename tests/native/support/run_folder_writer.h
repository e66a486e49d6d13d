#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/temp_folder.h"

namespace kv::test {

enum class ProbeKind { None, SV, SH, L };
enum class DefectKind {
  None,
  SphericalCavity,
  ElasticSphere,
  PennyShapedCrack,
  SpheroidalCavity,
  RectangularCrack,
  StripLikeCrack,
  SideDrilledHole,
  SurfaceBreakingCrack,
  RoughStripLikeCrack, // named in the report, but no table reads it
};

// One scan axis as the report states it.
struct ReportAxis {
  float start = 0, end = 0, increment = 1;
};

// What the engine's report states. Every value is written with the digits that the report's
// value forms admit (a point and at least one digit after it), on CR LF lines.
struct Report {
  float compressional = 5900, shear = 3200;
  ReportAxis x{0, 20, 10}, y{0, 10, 10};
  float frequency = 2, bandwidth = 0.5f;
  std::optional<float> couplant = 0.0f;
  std::optional<std::pair<float, float>> calibration = std::pair{3.0f, 20.0f};
  unsigned frequencies = 64;
  float time_start = 10, time_end = 30, time_increment = 0.05f;
  unsigned accuracy = 3;
  std::optional<float> true_angle = 44.5f;
  std::optional<std::string> max_output = "0.1234E+02"; // mantissa, letter, signed exponent

  ProbeKind probe = ProbeKind::SV;
  float beam_angle = 45, size_x = 10, size_y = 10;
  std::optional<float> rotation = 0.0f;
  std::optional<std::pair<unsigned, unsigned>> elements = std::pair{1u, 1u};
  std::optional<std::pair<float, float>> nearfield = std::pair{20.5f, 1.6f};
  bool immersion = false;
  float fluid_wavespeed = 1480, density_ratio = 0.13f, distance = 50;
  float eulers[3] = {0, 20, 0};

  std::vector<DefectKind> defects{DefectKind::SideDrilledHole};
  float defect_x = 0, defect_y = -2.5f, defect_depth = 15, defect_diameter = 1.5f;
};

// The report text for `spec`, "\r\n" line ends.
std::string report_text(const Report& spec);

// The positions of one axis: start, start + increment, ... up to and including the end, each
// truncated toward zero as the engine writes whole scan coordinates.
std::vector<std::int32_t> axis_positions(const ReportAxis& axis);

// A run folder: the report, the C-scan file and the A-scan file, with switches for faults.
struct RunFolder {
  Report report;
  std::uint64_t samples = 8;
  // Sample j of the A-scan at scan position (x, y), and the C-scan value there.
  std::function<float(std::int32_t x, std::int32_t y, std::uint64_t j)> sample =
      [](std::int32_t x, std::int32_t y, std::uint64_t j) {
        return static_cast<float>((x * 7 + y * 13 + static_cast<std::int64_t>(j) * 3) % 41) / 8.0f;
      };
  std::function<float(std::int32_t x, std::int32_t y)> cscan = [](std::int32_t x, std::int32_t y) {
    return static_cast<float>(x) + static_cast<float>(y) / 100.0f;
  };
  float amplitude = 2.5f;

  // Faults.
  bool write_report = true, write_cscan = true, write_ascan = true;
  bool invalid_utf8 = false;              // a lone 0xFF byte in the report
  std::vector<std::string> drop_lines;    // report lines that begin with one of these texts are left out
  int cscan_extra_values = 0;             // values appended (> 0) or cut from the end (< 0)
  unsigned cscan_stray_bytes = 0;         // 1 to 3 bytes after the last value
  std::optional<float> stride_header;     // header value 0 (default: the number of x positions)
  std::optional<float> samples_header;    // header value 2 (default: samples)
  std::uint64_t ascan_missing_values = 0; // values cut from the end of the A-scan file
};

// Writes the three result files of `spec` into `folder` (which must exist).
void write_run_folder(const std::filesystem::path& folder, const RunFolder& spec);

// Little-endian 32-bit floats, as the engine writes its data files.
void write_floats(const std::filesystem::path& file, const std::vector<float>& values,
                  unsigned stray_bytes = 0);

} // namespace kv::test
