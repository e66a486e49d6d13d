/*
 * Builds the identifier rows that every report is parsed with, along with their setters. Each row
 * pairs a phrase pattern with a value pattern, a value count, a search window and whether the row
 * may be absent. identifier_pass calls a row's setter only after exactly that many values matched,
 * so each setter indexes `v` without checking its size. Setters convert the matched texts with
 * value_float.
 */
#include "results/report/shared.h"

#include <array>
#include <cmath>

namespace kv::results {

namespace {

void set_wavespeeds(ResultsMetadata& r, std::span<const std::string> v) {
  r.wavespeeds.compressional = value_float(v[0]);
  r.wavespeeds.shear = value_float(v[1]);
}

// Shared by both scan axes: the three values arrive in report order, start, end and increment.
void set_axis(AxisRange& axis, std::span<const std::string> v) {
  axis.start = value_float(v[0]);
  axis.end = value_float(v[1]);
  axis.increment = value_float(v[2]);
}

void set_scan_x(ResultsMetadata& r, std::span<const std::string> v) {
  set_axis(r.coordinates.x, v);
}
void set_scan_y(ResultsMetadata& r, std::span<const std::string> v) {
  set_axis(r.coordinates.y, v);
}

void set_frequency_and_bandwidth(ResultsMetadata& r, std::span<const std::string> v) {
  r.probe.frequency = value_float(v[0]);
  r.probe.bandwidth = value_float(v[1]);
}

void set_couplant(ResultsMetadata& r, std::span<const std::string> v) {
  r.probe.couplant = value_float(v[0]);
}

void set_calibration(ResultsMetadata& r, std::span<const std::string> v) {
  r.calibration.diameter = value_float(v[0]);
  r.calibration.depth = value_float(v[1]);
}

void set_frequencies(ResultsMetadata& r, std::span<const std::string> v) {
  r.frequencies = value_float(v[0]);
}

void set_timegate(ResultsMetadata& r, std::span<const std::string> v) {
  r.timegate.start = value_float(v[0]);
  r.timegate.end = value_float(v[1]);
  r.timegate.increment = value_float(v[2]);
}

void set_accuracy(ResultsMetadata& r, std::span<const std::string> v) {
  r.accuracy = value_float(v[0]);
}

void set_true_angle(ResultsMetadata& r, std::span<const std::string> v) {
  r.probe.trueAngle = value_float(v[0]);
}

// The report writes the maximum output as mantissa and exponent ("0.1234E+02"); the value
// pattern yields the two parts and the power is taken in single precision.
void set_max_output(ResultsMetadata& r, std::span<const std::string> v) {
  // For "0.1234E+02" the value pattern matches "0.1234", then "02" after skipping "E+", which
  // gives 10^2 × 0.1234 = 12.34. A negative exponent keeps its sign, as in "-02".
  const float mantissa = value_float(v[0]);
  const float exponent = value_float(v[1]);
  r.maxOutput = std::pow(10.0f, exponent) * mantissa;
}

// Rows marked true are skipped when their phrase or their values are missing. "\\d+{1,4}" and
// "\\d+{1}" reach the engine as plain "\\d+" through engine_pattern.
constexpr std::array rows{
    ReportIdentifier{"The component's compressional and shear wavespeeds are:", set_wavespeeds,
                     "-?\\d+\\.\\d+", 2, 17, false},
    ReportIdentifier{"Scan along x axis, start, end and increment\\r\\n.+\\(0 is above the defect\\):",
                     set_scan_x, "-?\\d+\\.\\d+", 3, 25, false},
    ReportIdentifier{"Scan along y axis, start, end and increment\\r\\n.+\\(0 is above the defect\\):",
                     set_scan_y, "-?\\d+\\.\\d+", 3, 25, false},
    ReportIdentifier{"Frequency and bandwidth:", set_frequency_and_bandwidth, "-?\\d+\\.\\d+", 2, 15, false},
    ReportIdentifier{"Couplant \\(0=fluid, 1=glued\\):", set_couplant, "-?\\d+\\.\\d+", 1, 6, true},
    ReportIdentifier{"Calibration by.+with diameter and depth:", set_calibration, "-?\\d+\\.\\d+", 2, 16,
                     true},
    ReportIdentifier{"The number of frequencies used are:", set_frequencies, "\\d+{1,4}", 1, 4, false},
    ReportIdentifier{"The time start, end, and increment:", set_timegate, "-?\\d+\\.\\d+", 3, 24, false},
    ReportIdentifier{"The accuracy index is:", set_accuracy, "\\d+{1}", 1, 2, false},
    ReportIdentifier{".True. probe angle:", set_true_angle, "-?\\d+\\.\\d+", 1, 8, true},
    ReportIdentifier{"Uncalibrated maximum output signal in dB:", set_max_output, "-?\\d?\\.?\\d+", 2, 12,
                     true},
};

} // namespace

// The span views a static array, so the row pointers that parse_report collects stay valid after
// this call.
std::span<const ReportIdentifier> shared_identifiers() {
  return rows;
}

} // namespace kv::results
