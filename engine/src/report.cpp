/*
 * Builds the utPelmin.txt text from the Input and the Model. fixed writes one value with a set
 * number of decimals, and fit_values lowers the decimals until a group fits its width, then
 * overwrites the caller's values with what the text reads back. The constructor writes the head in
 * one fixed order and rounds the x, y and time values in ReportValues in place, so the model
 * should take those values only after it runs. finish returns a copy of the head with the closing
 * lines, so it can be called more than once.
 */
#include "report.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace quorsix {
namespace {

std::string fixed(double v, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, v);
  std::string s = buffer;
  // A value that rounds to zero is written without a sign.
  if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
  return s;
}

double read_back(const std::string& s) {
  double v = 0;
  // Text made by fixed always parses; on failure v keeps 0.
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

const char* probe_type(const Probe& p) {
  // Any wave other than 2, immersion included, is reported as "L".
  return p.wave == 2 ? "SV" : "L";
}

double normal_azimuth(double degrees) {
  // fmod keeps the sign, so -90 maps to 270, and 450 maps to 90.
  double a = std::fmod(degrees, 360.0);
  return a < 0 ? a + 360 : a;
}

} // namespace

// Each value gets one leading blank. For {12.5, 3} in 12 bytes from 4 decimals: " 12.5000 3.0000"
// is 15 bytes, " 12.500 3.000" is 13, and " 12.50 3.00" is 11, so two decimals are used and one
// blank pads to 12.
std::string fit_values(std::vector<double>& values, std::size_t width, int max_decimals, const char* what,
                       int min_decimals) {
  for (int decimals = max_decimals; decimals >= min_decimals; --decimals) {
    std::string text;
    std::vector<std::string> parts;
    for (double v : values) {
      parts.push_back(fixed(v, decimals));
      text += ' ' + parts.back();
    }
    if (text.size() <= width) {
      for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = read_back(parts[i]);
      return text + std::string(width - text.size(), ' ');
    }
  }
  // Reached only when even min_decimals overflows the width; what names the values in the message.
  throw InputError(std::string(what) + " are too large to report");
}

std::string exponent_text(double value) {
  if (value == 0) return "0.0000E+00";
  // The exponent makes the mantissa lie in [0.1, 1): 25 gives exponent 2, mantissa 0.25 and
  // "0.2500E+02".
  int exponent = static_cast<int>(std::floor(std::log10(std::fabs(value)))) + 1;
  double mantissa = std::fabs(value) / std::pow(10.0, exponent);
  long digits = std::lround(mantissa * 10000);
  // Rounding can carry to 1.0000: 0.99996 gives digits 10000, which become 1000 with exponent 1,
  // "0.1000E+01".
  if (digits >= 10000) {
    digits = std::lround(digits / 10.0);
    ++exponent;
  }
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%s0.%04ldE%c%02d", value < 0 ? "-" : "", digits,
                exponent < 0 ? '-' : '+', std::abs(exponent));
  return buffer;
}

void Report::line(const std::string& text) {
  // Every line ends in CR LF.
  text_ += text + "\r\n";
}

// values is a copy, so the caller's numbers are not rounded; fit_values names the values by the
// phrase itself.
void Report::phrase(const std::string& text, std::vector<double> values, std::size_t width, int decimals) {
  line(' ' + text + fit_values(values, width, decimals, text.c_str()));
}

Report::Report(const Input& d, const Model& model, ReportValues& v) {
  const Probe& t = d.probe[0];
  const Beam& beam = model.transmitter();
  const Pulse& pulse = model.pulse();
  line(" Ultrasonic pulse-echo simulation");
  line(" Point and line scatterers in an isotropic component");
  line("");
  // The sign of CP only marks that damping is given, so its magnitude is printed.
  phrase("The component's compressional and shear wavespeeds are:", {std::fabs(d.cp), d.cs}, 17);
  if (d.cp < 0) phrase("Damping in dB per mm of sound path:", {d.dba}, 12);
  line(" Scan along x axis, start, end and increment");
  line(" in mm (0 is above the defect):" + fit_values(v.x_axis, 25, 4, "the x scan values"));
  line(" Scan along y axis, start, end and increment");
  line(" in mm (0 is above the defect):" + fit_values(v.y_axis, 25, 4, "the y scan values"));
  line("");

  // The transmitter.
  phrase(std::string(probe_type(t)) + " type with beam angle:", {beam.angle}, 6, 2);
  phrase(beam.elliptic ? "Elliptic probe with axes in x and y dirs:"
                       : "Rectangular probe with sides in x and y dirs:",
         {t.pa, t.pb}, 18);
  phrase("Probe rotation counterclockwise relative x direction:", {normal_azimuth(beam.azimuth)}, 6, 1);
  // Only whole counts from 1 to 9 are printed, each as one digit in the fixed line.
  if (t.has_elements && t.nawx >= 1 && t.nawx <= 9 && t.nawy >= 1 && t.nawy <= 9 &&
      t.nawx == std::floor(t.nawx) && t.nawy == std::floor(t.nawy)) {
    char counts[16];
    std::snprintf(counts, sizeof counts, " %d %d  ", static_cast<int>(t.nawx), static_cast<int>(t.nawy));
    line(std::string(" Probe divided into nr of elements in x and y dir:") + counts);
  }
  phrase("Near field length and wavelength:", {beam.near_field(), beam.wavelength}, 18);
  phrase("(True) probe angle:", {beam.angle}, 8);
  // A focus digit without a positive FOC prints no focus line.
  if (t.focus > 0 && t.foc > 0) {
    phrase(t.focus == 1 ? "Line focused at the distance:" : "Point focused at the distance:", {t.foc}, 12);
  }
  phrase("Frequency and bandwidth:", {pulse.frequency, pulse.bandwidth}, 15);
  phrase("Couplant (0=fluid, 1=glued):", {t.coup}, 6, 3);
  if (t.immersion) {
    phrase("Immersion probe in a fluid with wave speed:", {std::fabs(d.cf)}, 12);
    phrase("and density ratio to the solid component:", {d.rf}, 12);
    phrase("Distance between probe and component:", {t.pd}, 12);
    phrase("Euler angles (zyz) of probe orientation:", {t.fphi, t.fthe, t.fpsi}, 24);
  }
  // Printed only for ls 2 and above, the case in which read_quordat reads the receiver.
  if (d.ls >= 2) {
    const Beam& r = model.receiver();
    line(std::string(" The receiver receives ") + (d.probe[1].wave == 2 ? "shear" : "compressional") +
         " waves");
    phrase("Receiver angle and rotation:", {r.angle, normal_azimuth(r.azimuth)}, 16, 2);
    phrase("Receiver offset from the transmitter in x and y:", {d.xsep, d.ysep}, 20);
  }
  line("");

  // The defect.
  auto centre = [&] { phrase("The x- and y- coordinates of the defect centre are:", {d.xdef, d.ydef}, 18); };
  auto depth = [&] { phrase("The depth to the centre of the defect is:", {d.dz}, 9); };
  switch (d.ldty) {
  case 1:
  case 11:
    phrase("Defect is a spherical cavity with diameter:", {d.da}, 10);
    centre();
    depth();
    break;
  case 2:
  case 12: {
    // The loader reads these with exactly three decimals.
    std::vector<double> inclusion{d.da, d.drr, std::fabs(d.cpi), std::fabs(d.csi)};
    line(" Defect is an elastic sphere with diameter, rel. density, and compressional");
    // min_decimals 3 makes oversized values throw instead of losing a decimal.
    line("and shear wavespeeds:" + fit_values(inclusion, 32, 3, "the inclusion values", 3));
    centre();
    depth();
    break;
  }
  case 3:
  case 13:
    phrase("Defect is a penny-shaped crack with diameter:", {d.da}, 10);
    phrase("Euler angles for defect tilt and skew, etha, phi:", {d.etha, d.phi}, 18);
    centre();
    depth();
    break;
  case 4:
  case 14:
    phrase("Defect is a spheroidal cavity with axes:", {d.da, d.db}, 18);
    phrase("Euler angles for defect tilt and skew, etha, phi:", {d.etha, d.phi}, 18);
    centre();
    depth();
    break;
  case 5:
  case 15:
  case 25:
  case 35:
    phrase("Defect is a rectangular open crack with sides and tilt from vertical:", {d.a, d.b, d.ps}, 30);
    centre();
    depth();
    break;
  case 7:
  case 17:
    phrase("Defect is a strip-like open crack with width and tiltfrom vertical:", {d.da, d.ps}, 18);
    centre();
    depth();
    break;
  case 27:
  case 37:
    phrase("Defect is a strip-like open rough crack with width and tiltfrom vertical:", {d.da, d.ps}, 18);
    centre();
    depth();
    break;
  case 8:
    phrase("Defect is a side-drilled hole with diameter:", {d.da}, 10);
    centre();
    depth();
    break;
  case 19:
    line(" Defect is a surface-breaking strip-like open crack");
    centre();
    // For this type DZ is printed as the depth to the back surface.
    phrase("The depth to the back surface is:", {d.dz}, 10);
    phrase("The width of the crack is:", {d.da}, 10);
    phrase("The crack is tilted from the vertical with the angle:", {d.ps}, 10);
    phrase("The back surface is tilted from the horisontal with the angle:", {d.et}, 10);
    break;
  // Every LDTY that read_quordat accepts has its own case above.
  default:
    break;
  }
  if (d.has_backwall) phrase("The back wall lies at the depth:", {d.bz}, 10);
  if (d.has_roughness) {
    phrase("The crack faces are rough with RMS height and correlation length:", {d.epsi, d.lz}, 18);
  }
  // Any other weld name is read but not modelled, and only this line says so.
  if (d.weld == "No Weld Specified") {
    line(" The component has no weld");
  } else {
    line(" The weld is not modelled: the component is taken as isotropic");
  }
  line("");

  // Calibration, spectrum and time gate.
  if (d.lcty == 1) {
    phrase("Calibration by a side-drilled hole with diameter and depth:", {d.ca, d.cz}, 16);
  } else if (d.lcty == 2) {
    phrase("Calibration by a flat-bottomed hole with diameter and depth:", {d.ca, d.cz}, 16);
  } else if (d.lcty == 3) {
    phrase("Calibrated against the back wall at the depth:", {d.cz}, 10);
  } else {
    line(" No calibration: the amplitudes are uncalibrated");
  }
  char count[16];
  // The count is left-aligned in three columns.
  std::snprintf(count, sizeof count, " %-3d", v.frequencies);
  line(std::string(" The number of frequencies used are:") + count);
  line(" The time start, end, and increment:" + fit_values(v.time, 24, 4, "the time gate values"));
  char accuracy[8];
  std::snprintf(accuracy, sizeof accuracy, " %d", d.ia);
  line(std::string(" The accuracy index is:") + accuracy);
}

std::string Report::finish(double max_signal, double amplitude_db, bool calibrated) const {
  std::string out = text_;
  auto add = [&out](const std::string& s) { out += s + "\r\n"; };
  // Without a positive signal there is no logarithm, so a sentence replaces the number.
  if (max_signal > 0) {
    // 0.5 gives -6.0206 dB, written "-0.6021E+01", which fills all 11 bytes.
    std::string e = exponent_text(20 * std::log10(max_signal));
    add(" Uncalibrated maximum output signal in dB: " + e + std::string(11 - e.size(), ' '));
  } else {
    add(" Uncalibrated maximum output signal in dB: none, no echo reached the receiver");
  }
  if (calibrated) {
    std::vector<double> db{amplitude_db};
    // At most two decimals within 12 bytes; a value too wide throws InputError.
    add(" Maximum relative to the calibration in dB:" + fit_values(db, 12, 2, "the amplitude"));
  }
  add("");
  add(" End of report");
  return out;
}

} // namespace quorsix
