/*
 * Builds run folders that look like an engine's output for tests. report_text writes the report
 * lines in a fixed order, with defect_lines adding one block per defect. Both data files take
 * their scan positions from axis_positions, and their values come from the RunFolder callbacks.
 * write_run_folder then applies the fault switches: it drops report lines, inserts a bad byte,
 * changes header values, or adds and cuts values. write_floats stores each value as little-endian
 * 32-bit bytes.
 */
#include "support/run_folder_writer.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace kv::test {

namespace {

// The shortest plain decimal text of `v`, always with a point and a digit after it.
std::string num(float v) {
  char buffer[64];
  // Without a precision, to_chars in fixed format gives the shortest text that reads back as the
  // same float. For example, 0.05f gives "0.05", and 5900.0f gives "5900", which becomes "5900.0".
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed);
  if (error != std::errc()) throw std::runtime_error("number too long for the fixture");
  std::string text(buffer, end);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string num3(float v) {
  char buffer[64];
  // Always exactly three decimals; for example, 1.5 gives "1.500".
  std::snprintf(buffer, sizeof buffer, "%.3f", static_cast<double>(v));
  return buffer;
}

const char* probe_name(ProbeKind kind) {
  switch (kind) {
  case ProbeKind::SV:
    return "SV";
  case ProbeKind::SH:
    return "SH";
  case ProbeKind::L:
    return "L";
  case ProbeKind::None:
    break;
  }
  // None gives an empty name, but report_text only calls this when a probe is set.
  return "";
}

void defect_lines(std::string& out, const Report& s, DefectKind kind) {
  // Only the diameter, centre and depth come from `s`; the other figures in these lines are fixed
  // text.
  const auto line = [&](const std::string& text) { out += text + "\r\n"; };
  const std::string centre =
      "The x- and y- coordinates of the defect centre are: " + num(s.defect_x) + " " + num(s.defect_y);
  const std::string depth = "The depth to the centre of the defect is: " + num(s.defect_depth);
  const std::string eulers = "Euler angles for defect tilt and skew, etha, phi: 10.0 20.0";
  switch (kind) {
  case DefectKind::None:
    return;
  case DefectKind::SphericalCavity:
    line("Defect is a spherical cavity with diameter: " + num(s.defect_diameter));
    line(centre);
    line(depth);
    return;
  case DefectKind::ElasticSphere:
    line("Defect is an elastic sphere with diameter, rel. density, and compressional");
    line("and shear wavespeeds: " + num3(s.defect_diameter) + " 1.200 5000.000 3000.000");
    line(centre);
    line(depth);
    return;
  case DefectKind::PennyShapedCrack:
    line("Defect is a penny-shaped crack with diameter: " + num(s.defect_diameter));
    line(centre);
    line(depth);
    line(eulers);
    return;
  case DefectKind::SpheroidalCavity:
    line("Defect is a spheroidal cavity with axes: 2.0 3.0");
    line(centre);
    line(depth);
    line(eulers);
    return;
  case DefectKind::RectangularCrack:
    line("Defect is a rectangular open crack with sides and tilt from vertical: 5.0 3.0 10.0");
    line(centre);
    line(depth);
    return;
  case DefectKind::StripLikeCrack:
    line("Defect is a strip-like open crack with width and tiltfrom vertical: 4.0 15.0");
    line(centre);
    line(depth);
    return;
  case DefectKind::SideDrilledHole:
    line("Defect is a side-drilled hole with diameter: " + num(s.defect_diameter));
    line(centre);
    line(depth);
    return;
  case DefectKind::SurfaceBreakingCrack:
    line("Defect is a surface-breaking strip-like open crack");
    line(centre);
    line("The depth to the back surface is: 30.0");
    line("The width of the crack is: 3.0");
    line("The crack is tilted from the vertical with the angle: 5.0");
    line("The back surface is tilted from the horisontal with the angle: 0.0");
    return;
  case DefectKind::RoughStripLikeCrack:
    line("Defect is a strip-like open rough crack with width and tilt: 4.0 15.0");
    line(centre);
    line(depth);
    return;
  }
}

// Splits the text at CR LF and keeps each terminator with its line, so kept lines join back
// unchanged. A last line with no CR LF is also checked.
std::string drop(const std::string& text, const std::vector<std::string>& prefixes) {
  if (prefixes.empty()) return text;
  std::string out;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find("\r\n", begin);
    end = end == std::string::npos ? text.size() : end + 2;
    const std::string_view line(text.data() + begin, end - begin);
    bool dropped = false;
    for (const auto& p : prefixes)
      dropped = dropped || line.substr(0, p.size()) == p;
    if (!dropped) out.append(line);
    begin = end;
  }
  return out;
}

} // namespace

std::string report_text(const Report& s) {
  std::string out;
  const auto line = [&](const std::string& text) { out += text + "\r\n"; };
  line("Simulation report");
  line("The component's compressional and shear wavespeeds are: " + num(s.compressional) + " " +
       num(s.shear));
  // The probe block is written only when a probe kind is set; the optional lines inside it need
  // their own values.
  if (s.probe != ProbeKind::None) {
    line(std::string(probe_name(s.probe)) + " type with beam angle: " + num(s.beam_angle));
    line("Rectangular probe with sides in x and y dirs: " + num(s.size_x) + " " + num(s.size_y));
    if (s.rotation) line("Probe rotation counterclockwise relative x direction: " + num(*s.rotation));
    if (s.elements)
      line("Probe divided into nr of elements in x and y dir: " + std::to_string(s.elements->first) + " " +
           std::to_string(s.elements->second));
    if (s.nearfield)
      line("Near field length and wavelength: " + num(s.nearfield->first) + " " + num(s.nearfield->second));
  }
  if (s.immersion) {
    line("Immersion probe in a fluid with wave speed: " + num(s.fluid_wavespeed));
    line("and density ratio to the solid component: " + num(s.density_ratio));
    line("Distance between probe and component: " + num(s.distance));
    line("Euler angles (zyz) of probe orientation: " + num(s.eulers[0]) + " " + num(s.eulers[1]) + " " +
         num(s.eulers[2]));
  }
  if (s.true_angle) line("(True) probe angle: " + num(*s.true_angle));
  line("Frequency and bandwidth: " + num(s.frequency) + " " + num(s.bandwidth));
  if (s.couplant) line("Couplant (0=fluid, 1=glued): " + num(*s.couplant));
  if (s.calibration)
    line("Calibration by a flat-bottomed hole with diameter and depth: " + num(s.calibration->first) + " " +
         num(s.calibration->second));
  // One block per listed defect, in order; None adds no lines.
  for (DefectKind kind : s.defects)
    defect_lines(out, s, kind);
  line("Scan along x axis, start, end and increment");
  line("  in mm (0 is above the defect): " + num(s.x.start) + " " + num(s.x.end) + " " + num(s.x.increment));
  line("Scan along y axis, start, end and increment");
  line("  in mm (0 is above the defect): " + num(s.y.start) + " " + num(s.y.end) + " " + num(s.y.increment));
  line("The number of frequencies used are: " + std::to_string(s.frequencies));
  line("The time start, end, and increment: " + num(s.time_start) + " " + num(s.time_end) + " " +
       num(s.time_increment));
  line("The accuracy index is: " + std::to_string(s.accuracy));
  // Written verbatim, so a test can give any form of the number.
  if (s.max_output) line("Uncalibrated maximum output signal in dB: " + *s.max_output);
  line("End of report");
  return out;
}

std::vector<std::int32_t> axis_positions(const ReportAxis& axis) {
  // The start, end and increment are truncated toward zero before stepping, and the stepping runs
  // in whole numbers. For example, start 2.7, end 9.9 and increment 3.2 give 2, 5 and 8. An
  // increment below 1 in size truncates to 0 and gives no positions.
  const auto s = static_cast<std::int64_t>(axis.start);
  const auto e = static_cast<std::int64_t>(axis.end);
  const auto i = static_cast<std::int64_t>(axis.increment);
  std::vector<std::int32_t> out;
  if (i > 0)
    for (std::int64_t p = s; p <= e; p += i)
      out.push_back(static_cast<std::int32_t>(p));
  else if (i < 0)
    for (std::int64_t p = s; p >= e; p += i)
      out.push_back(static_cast<std::int32_t>(p));
  return out;
}

void write_floats(const std::filesystem::path& file, const std::vector<float>& values, unsigned stray_bytes) {
  std::ofstream out(file, std::ios::binary);
  for (float v : values) {
    std::uint32_t bits;
    // The bytes come from the float's bit pattern, low byte first, so the file is little-endian on
    // any host.
    std::memcpy(&bits, &v, 4);
    const char bytes[4] = {static_cast<char>(bits), static_cast<char>(bits >> 8),
                           static_cast<char>(bits >> 16), static_cast<char>(bits >> 24)};
    out.write(bytes, 4);
  }
  for (unsigned k = 0; k < stray_bytes; ++k)
    out.put('\x7f');
  // Throws when the file could not be opened or a write failed.
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

void write_run_folder(const std::filesystem::path& folder, const RunFolder& spec) {
  if (spec.write_report) {
    std::string text = drop(report_text(spec.report), spec.drop_lines);
    // The 0xFF goes just before the first CR LF, at the end of the report's first kept line.
    if (spec.invalid_utf8) text.insert(text.find("\r\n"), "\xff");
    std::ofstream(folder / "utPelmin.txt", std::ios::binary) << text;
  }
  // Both data files use these positions, so their value counts always agree with the axes in the
  // report.
  const auto xs = axis_positions(spec.report.x);
  const auto ys = axis_positions(spec.report.y);
  const std::size_t nx = xs.size();

  if (spec.write_cscan) {
    // The header holds 10 floats: 0 is the stride, 1 is fixed at 1, 2 is the samples, 7 is the
    // amplitude, and the rest are zero. With the default axes there are 3 x and 2 y positions.
    // That gives 6 values after the header, so 16 floats in all.
    std::vector<float> c(10, 0.0f);
    c[0] = spec.stride_header.value_or(static_cast<float>(nx));
    c[1] = 1;
    c[2] = spec.samples_header.value_or(static_cast<float>(spec.samples));
    c[7] = spec.amplitude;
    for (std::int32_t y : ys)
      for (std::int32_t x : xs)
        c.push_back(spec.cscan(x, y));
    // A negative count is limited to the file's size, so it can also cut into the header.
    if (spec.cscan_extra_values > 0)
      c.insert(c.end(), static_cast<std::size_t>(spec.cscan_extra_values), 9.0f);
    else
      c.resize(c.size() - std::min(c.size(), static_cast<std::size_t>(-spec.cscan_extra_values)));
    write_floats(folder / "utPelmin-C.dat", c, spec.cscan_stray_bytes);
  }
  if (spec.write_ascan) {
    std::vector<float> a;
    a.reserve(xs.size() * ys.size() * spec.samples);
    // Rows of y are outer and x inner, with all `samples` values of one position together. The
    // defaults give 6 × 8 = 48 floats.
    for (std::int32_t y : ys)
      for (std::int32_t x : xs)
        for (std::uint64_t j = 0; j < spec.samples; ++j)
          a.push_back(spec.sample(x, y, j));
    // The cut is limited to the values written.
    a.resize(a.size() - std::min<std::size_t>(a.size(), spec.ascan_missing_values));
    write_floats(folder / "utPelmin-A.dat", a);
  }
}

} // namespace kv::test
