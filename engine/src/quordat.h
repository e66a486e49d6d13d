// The engine's input: the variables of quordat, read line by line in the writer's order.
#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorsix {

// A defect, a value or a line the reader cannot accept; the text names the line.
struct InputError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Probe {
  double imode = 0; // as written; the sign marks a phased array
  int focus = 0;    // tens of |IMODE|: 0 unfocused, 1 line, 2 point
  int wave = 0;     // ones of |IMODE|: 2 shear (SV), 3 longitudinal, 4 immersion
  bool phased = false;
  bool immersion = false;
  double insty = 0, coup = 0, pga = 0, psi = 180;
  double isha = 1, pa = 0, pb = 0;
  double nawx = 0, nawy = 0, gapx = 0, gapy = 0, rhow = 0;
  double cpw = 0, csw = 0, pcw = 0, gw = 0, foc = 0;
  double pd = 0, fphi = 0, fthe = 0, fpsi = 0;
  bool has_elements = false; // NAWX and NAWY were in the file
  bool isha_known = false;   // ISHA was in the file
};

struct Input {
  int ls = 1, lp = 0;
  double xs = 0, xe = 0, xi = 0, ys = 0, ye = 0, yi = 0;
  double cp = 0, cs = 0, dba = 0;
  int nfr = -1;
  double freq = 0, bandw = 0, f1 = 0, f2 = 0, f3 = 0, f4 = 0, af = 0, bf = 0;
  int ltty = 0; // 0: no time-window line, the engine chooses
  double ts = 0, te = 0, ti = 0, xd = 0, yd = 0, zd = 0;
  std::array<Probe, 2> probe{}; // transmitter, receiver
  double rf = 0, cf = 0, dbf = 0;
  bool has_fluid = false; // RF, CF come only with an immersed transmitter
  double xsep = 0, ysep = 0;
  int ldty = 0;
  double dz = 0, da = 0, db = 0, a = 0, b = 0, drr = 0, cpi = 0, csi = 0, dbi = 0;
  double etha = 0, phi = 0, dc = 0, dac = 0, ps = 0, et = 0;
  int ldc = 0;
  double bz = 0, epsi = 0, lz = 0;
  bool has_backwall = false, has_roughness = false;
  int lcty = 0;
  double ca = 0, cz = 0;
  int ia = 1;
  double xdef = 0, ydef = 0;
  std::string weld;
  std::vector<double> weld_values;
};

// Reads the whole text of quordat. Throws InputError naming the line on any fault.
Input read_quordat(const std::string& text);

} // namespace quorsix
