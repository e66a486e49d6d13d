/*
 * Turns the parsed input into an echo model: a Gaussian pulse, a transmitter and a receiver beam,
 * and a list of scatterers for the defect and any back wall. The Model constructor must build the
 * pulse first, because both beams take its centre frequency, and the beams before the defect,
 * because tip and strip strengths use the transmitter's wavelength. For each probe position,
 * echoes() refills a caller's vector with one (time, amplitude) pair for each scatterer that
 * answers. calibration_peak() runs the same echo code on a copy that holds only a reference
 * reflector. Any setting the model cannot use raises InputError.
 */
#include "physics.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace quorsix {
namespace {

constexpr double pi = std::numbers::pi;
constexpr double degree = pi / 180;
// Edge diffraction is weak next to specular reflection: a tip scatters this fraction of what a
// wavelength-wide specular strip would.
constexpr double tip_fraction = 0.1;

// Component-wise helpers for positions and directions; scaling exists only as Vec3 * double.
Vec3 operator+(Vec3 a, Vec3 b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 operator-(Vec3 a, Vec3 b) {
  return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 operator*(Vec3 a, double k) {
  return {a.x * k, a.y * k, a.z * k};
}
double dot(Vec3 a, Vec3 b) {
  return a.x * b.x + a.y * b.y + a.z * b.z;
}
double norm(Vec3 a) {
  return std::sqrt(dot(a, a));
}

// Unnormalised sin(x)/x; near zero it returns the limit 1 instead of dividing 0 by 0.
double sinc(double x) {
  return std::fabs(x) < 1e-8 ? 1.0 : std::sin(x) / x;
}

// Every input check goes through here, so main reports it with exit status 2.
[[noreturn]] void refuse(const std::string& message) {
  throw InputError(message);
}

void require_positive(double v, const char* what) {
  // Written as !(v > 0) so that NaN is refused as well as zero and negatives.
  if (!(v > 0)) refuse(std::string(what) + " must be greater than 0");
}

// Centre frequency and band come from FREQ alone (NFR 1), from FREQ and BANDW (NFR negative), or
// from the spectrum corners; e.g. F1..F4 = 1, 2, 4, 5 give low 1.5, high 4.5, frequency 3 and
// bandwidth 3.
Pulse make_pulse(const Input& d) {
  Pulse p;
  if (d.nfr == 1) {
    // One frequency: a long burst whose band is a tenth of it.
    require_positive(d.freq, "the frequency (FREQ)");
    p.frequency = d.freq;
    p.bandwidth = d.freq / 10;
  } else if (d.nfr < 0) {
    require_positive(d.freq, "the frequency (FREQ)");
    require_positive(d.bandw, "the bandwidth (BANDW)");
    p.frequency = d.freq;
    p.bandwidth = d.bandw;
  } else {
    // An input spectrum rises from F1 to F2 and falls from F3 to F4; its half-height points
    // lie half-way up each flank.
    double low = std::max(0.0, (d.f1 + d.f2) / 2);
    double high = (d.f3 + d.f4) / 2;
    if (!(high > low)) refuse("the input spectrum (F1, F2, F3, F4) has no positive band");
    p.frequency = (low + high) / 2;
    p.bandwidth = high - low;
  }
  // The bandwidth is read as the full width at half height of a Gaussian spectrum (2√(2 ln 2) ≈
  // 2.355 spectral sigmas); the time-domain sigma is 1/(2π·sigma_f).
  double sigma_f = p.bandwidth / (2 * std::sqrt(2 * std::log(2.0)));
  p.sigma = 1 / (2 * pi * sigma_f);
  if (d.ia < 1 || d.ia > 9) refuse("the accuracy index (IACC) must lie from 1 to 9");
  // IACC 1..9 keeps 4 to 12 time sigmas on each side; main cuts every burst there and sizes the
  // time gate with it.
  p.half_length = (3 + d.ia) * p.sigma;
  return p;
}

Beam make_beam(const Probe& p, const Input& d, double frequency, const char* name) {
  Beam b;
  double cp = std::fabs(d.cp);
  switch (p.wave) {
  case 2:
    require_positive(d.cs, "the transversal wave speed (CS)");
    b.speed = d.cs;
    break;
  case 3:
  case 4:
    require_positive(cp, "the longitudinal wave speed (CP)");
    b.speed = cp;
    break;
  default:
    refuse(std::string("the ") + name + "'s IMODE " + std::to_string(static_cast<int>(p.imode)) +
           " names no wave type");
  }
  // Snell's law gives the angle in the solid: a shear speed of 3.2 under water at 1.48 with 20°
  // incidence gives sin = 3.2/1.48·0.342 ≈ 0.74, about 47.7°.
  if (p.immersion) {
    // The fluid comes with an immersed transmitter; a receiver immersed alone sits in water.
    constexpr double water = 1.48;
    double cf = d.has_fluid ? std::fabs(d.cf) : water;
    require_positive(cf, "the fluid wave speed (CF)");
    if (p.pd < 0) refuse(std::string("the ") + name + "'s distance to the surface (PD) is negative");
    double incidence = p.fthe * degree;
    double s = b.speed / cf * std::sin(incidence);
    if (std::fabs(s) >= 1) refuse(std::string("the ") + name + " is beyond the critical angle");
    b.angle = std::asin(s) / degree;
    b.azimuth = p.fphi;
    // Time along the slanted water path whose vertical height is PD.
    b.fluid_delay = p.pd / (cf * std::cos(incidence));
  } else {
    if (!(std::fabs(p.pga) < 90))
      refuse(std::string("the ") + name + "'s angle (PGA) must lie below 90 degrees");
    b.angle = p.pga;
    b.azimuth = p.psi;
  }
  require_positive(p.pa, "the probe length in x (PA)");
  require_positive(p.pb, "the probe length in y (PB)");
  double t = b.angle * degree, f = b.azimuth * degree;
  // Orthonormal frame: the axis leans from +z (depth) by the beam angle toward the azimuth, and u
  // and v span the aperture; at 0° and 0° they are z, x and y.
  b.axis = {std::sin(t) * std::cos(f), std::sin(t) * std::sin(f), std::cos(t)};
  b.u = {std::cos(t) * std::cos(f), std::cos(t) * std::sin(f), -std::sin(t)};
  b.v = {-std::sin(f), std::cos(f), 0};
  b.wavelength = b.speed / frequency;
  b.pa = p.pa;
  b.pb = p.pb;
  b.elliptic = p.isha_known && std::fabs(p.isha) == 2;
  // Gain grows with aperture area over λ²; an elliptic face has π/4 of the rectangle's area.
  b.gain = (b.elliptic ? pi / 4 : 1.0) * p.pa * p.pb / (b.wavelength * b.wavelength);
  // Any focus value other than 1 or 2 means an unfocused probe.
  b.focus = p.focus == 1 || p.focus == 2 ? p.focus : 0;
  b.focal = p.foc;
  return b;
}

} // namespace

// 2·J1(x)/x, even in x, with the limit 1 at zero: the far-field pattern of a circular aperture.
double jinc(double x) {
  if (std::fabs(x) < 1e-8) return 1.0;
  return 2 * std::cyl_bessel_j(1.0, std::fabs(x)) / std::fabs(x);
}

// Cosine at the centre frequency under a Gaussian envelope; its value is 1 at t = 0.
double Pulse::value(double t) const {
  return std::exp(-t * t / (2 * sigma * sigma)) * std::cos(2 * pi * frequency * t);
}

namespace {

// |mean of exp(i k (s x + q x^2 / 2))| over an aperture of the given width, by the midpoint rule.
double focused_line(double width, double sine, double q, double wavelength) {
  // With q = 0 and sine = 0 every phase is zero and the result is exactly 1.
  constexpr int points = 48;
  const double k = 2 * pi / wavelength;
  double re = 0, im = 0;
  for (int j = 0; j < points; ++j) {
    double x = ((j + 0.5) / points - 0.5) * width;
    double phase = k * (sine * x + q * x * x / 2);
    re += std::cos(phase);
    im += std::sin(phase);
  }
  return std::hypot(re, im) / points;
}

} // namespace

// Zero behind the probe (c ≤ 0). Focused probes add the phase curvature 1/range − 1/focal, which
// vanishes at the focal distance; focus 1 bends only along pa, focus 2 along both sides. Unfocused
// probes use a sinc product, or jinc for an elliptic face.
double Beam::directivity(const Vec3& direction, double range) const {
  double c = dot(direction, axis);
  if (c <= 0) return 0;
  double su = dot(direction, u), sv = dot(direction, v);
  if (focus > 0 && focal > 0 && range > 0) {
    double q = 1 / range - 1 / focal;
    double across = focus == 2 ? focused_line(pb, sv, q, wavelength) : sinc(pb * sv * pi / wavelength);
    return c * focused_line(pa, su, q, wavelength) * across;
  }
  double au = su * pi / wavelength, av = sv * pi / wavelength;
  if (elliptic) return c * jinc(std::hypot(pa * au, pb * av));
  return c * sinc(pa * au) * sinc(pb * av);
}

double Beam::near_field() const {
  // Near-field length D²/(4λ) from the larger side: D = 10 and λ = 0.5 give 50.
  double d = std::max(pa, pb);
  return d * d / (4 * wavelength);
}

Model::Model(const Input& d) {
  pulse_ = make_pulse(d);
  beam_[0] = make_beam(d.probe[0], d, pulse_.frequency, "transmitter");
  // With one probe the receiver is the transmitter's beam; the receiver offset is set only for LS
  // ≥ 2.
  if (d.ls >= 2) {
    beam_[1] = make_beam(d.probe[1], d, pulse_.frequency, "receiver");
    receiver_offset_ = {d.xsep, d.ysep, 0};
  } else {
    beam_[1] = beam_[0];
  }
  // Damping is read only when CP is negative.
  if (d.cp < 0) {
    if (d.dba < 0) refuse("the damping (DBA) must not be negative");
    damping_ = d.dba;
  }
  add_defect(d);
  calibration_ = d.lcty;
  cal_diameter_ = d.ca;
  cal_depth_ = d.cz;
  if (calibration_ != 0) require_positive(d.cz, "the calibration depth (CZ)");
  if (calibration_ == 1 || calibration_ == 2) require_positive(d.ca, "the calibration diameter (CA)");
}

void Model::add_defect(const Input& d) {
  require_positive(d.dz, "the defect depth (DZ)");
  const double lambda = beam_[0].wavelength;
  const Vec3 centre{d.xdef, d.ydef, d.dz};
  const double tilt = d.ps * degree;
  // The tilt PS turns a crack's height direction from straight down toward +x, within the x-z
  // plane.
  const Vec3 down{std::sin(tilt), 0, std::cos(tilt)};    // along a crack's height
  const Vec3 normal{std::cos(tilt), 0, -std::sin(tilt)}; // across its faces
  auto add = [this](Scatterer s) { scatterers_.push_back(s); };
  // A wall through x = XDEF at the given depth, its normal leaning by ET about y.
  auto plane = [&](double depth, double et) {
    require_positive(depth, "the back wall depth");
    Scatterer s;
    s.kind = Kind::plane;
    s.at = {d.xdef, 0, depth};
    s.normal = {std::sin(et * degree), 0, std::cos(et * degree)};
    s.strength = -1;
    add(s);
  };
  // Two tips at ±half the height along the crack. Line tips scale with √λ, point tips with
  // √(λ·length).
  auto tips = [&](Kind kind, double height, double length) {
    for (double side : {-0.5, 0.5}) {
      Scatterer s;
      s.kind = kind;
      s.at = centre + down * (side * height);
      s.strength =
          kind == Kind::line ? tip_fraction * std::sqrt(lambda) : tip_fraction * std::sqrt(lambda * length);
      add(s);
    }
  };
  double roughness = d.has_roughness ? d.epsi : 0;
  switch (d.ldty) {
  case 1:
  case 11:
  case 2:
  case 12: {
    require_positive(d.da, "the defect diameter (DA)");
    double a = d.da / 2, reflection = -1;
    if (d.ldty == 2 || d.ldty == 12) {
      double z = beam_[0].speed;
      double zi = d.drr * std::fabs(d.probe[0].wave == 2 ? d.csi : d.cpi);
      // Without an inclusion (zi = 0) the ratio stays −1, like a void; equal values of z and zi
      // give 0.
      if (z + zi > 0) reflection = (zi - z) / (zi + z);
    }
    Scatterer s;
    s.at = centre;
    s.radius = a;
    s.strength = reflection * a / 2;
    add(s);
    break;
  }
  case 4:
  case 14: {
    require_positive(d.da, "the defect diameter parallel (DA)");
    require_positive(d.db, "the defect diameter perpendicular (DB)");
    Scatterer s;
    s.at = centre;
    s.radius = d.db / 2;
    s.strength = -std::sqrt(d.da * d.db) / 4;
    add(s);
    break;
  }
  case 3:
  case 13: {
    require_positive(d.da, "the crack diameter (DA)");
    double e = d.etha * degree, p = d.phi * degree;
    Scatterer s;
    s.kind = Kind::disc;
    s.at = centre;
    s.normal = {std::sin(e) * std::cos(p), std::sin(e) * std::sin(p), std::cos(e)};
    s.t1 = {std::cos(e) * std::cos(p), std::cos(e) * std::sin(p), -std::sin(e)};
    s.t2 = {-std::sin(p), std::cos(p), 0};
    s.size1 = d.da;
    // A fluid-filled crack passes part of the wave; a partly closed one only reflects
    // from its open ring.
    double open = 1;
    if (d.ldc == 2) open = 0.7;
    // Only the open ring reflects: DAC = DA/2 leaves 1 − 0.25 = 0.75.
    if (d.ldc == 3) open = std::clamp(1 - (d.dac / d.da) * (d.dac / d.da), 0.0, 1.0);
    s.strength = -open;
    s.roughness = roughness;
    add(s);
    break;
  }
  case 5:
  case 15:
  case 25:
  case 35: {
    require_positive(d.a, "the crack length (A)");
    require_positive(d.b, "the crack height (B)");
    Scatterer s;
    s.kind = Kind::rectangle;
    s.at = centre;
    s.normal = normal;
    s.t1 = {0, 1, 0};
    s.t2 = down;
    s.size1 = d.a;
    s.size2 = d.b;
    s.strength = -1;
    s.roughness = roughness;
    add(s);
    tips(Kind::point, d.b, d.a);
    break;
  }
  case 7:
  case 17:
  case 27:
  case 37: {
    require_positive(d.da, "the crack height (DA)");
    Scatterer s;
    s.kind = Kind::strip;
    s.at = centre;
    s.normal = normal;
    s.t2 = down;
    s.size1 = d.da;
    s.strength = -1;
    s.roughness = roughness;
    add(s);
    tips(Kind::line, d.da, 0);
    break;
  }
  case 8: {
    require_positive(d.da, "the hole diameter (DA)");
    Scatterer s;
    s.kind = Kind::line;
    s.at = centre;
    s.radius = d.da / 2;
    // The radius also moves the echo time to the hole's surface in echo_of.
    s.strength = -std::sqrt(s.radius / 2);
    add(s);
    break;
  }
  case 19: {
    // The crack rises from the back surface at depth DZ: a corner at its foot, a tip above.
    require_positive(d.da, "the crack height (DA)");
    Scatterer corner;
    corner.kind = Kind::corner;
    corner.at = centre;
    corner.size1 = d.da;
    corner.strength = -std::sqrt(std::min(d.da, d.dz) / 2);
    add(corner);
    Scatterer tip;
    tip.kind = Kind::line;
    // Down points toward +z, so subtracting DA puts the tip above the foot, toward the probe.
    tip.at = centre - down * d.da;
    tip.strength = tip_fraction * std::sqrt(lambda);
    add(tip);
    plane(d.dz, d.et);
    break;
  }
  default:
    refuse("unknown defect type LDTY " + std::to_string(d.ldty));
  }
  // Added after any defect type, so a type-19 crack with a back wall gives two planes.
  if (d.has_backwall) plane(d.bz, d.et);
}

// Kirchhoff-style factor: g = k(in − out) is the scattering vector; the far-field aperture pattern
// of the face is evaluated at g, and a Gaussian roughness loss along the normal and the mean
// obliquity of both rays scale it.
double Model::flat_factor(const Scatterer& s, const Vec3& in, const Vec3& out) const {
  const double lambda = beam_[0].wavelength;
  const double k = 2 * pi / lambda;
  Vec3 g = (in - out) * k;
  double obliquity = (std::fabs(dot(s.normal, in)) + std::fabs(dot(s.normal, out))) / 2;
  double gn = dot(g, s.normal) * s.roughness;
  double rough = std::exp(-0.5 * gn * gn);
  double value = 0;
  switch (s.kind) {
  case Kind::disc: {
    double a = s.size1 / 2;
    value = pi * a * a / lambda * jinc(std::hypot(dot(g, s.t1), dot(g, s.t2)) * a);
    break;
  }
  case Kind::rectangle:
    value = s.size1 * s.size2 / lambda * sinc(dot(g, s.t1) * s.size1 / 2) * sinc(dot(g, s.t2) * s.size2 / 2);
    break;
  case Kind::strip:
    value = s.size1 / std::sqrt(lambda) * sinc(dot(g, s.t2) * s.size1 / 2);
    break;
  default:
    break;
  }
  return s.strength * obliquity * rough * value;
}

// Point, line, corner and flat scatterers take the direct path to q; a plane uses the receiver's
// mirror image.
void Model::echo_of(const Scatterer& s, const Vec3& tx, const Vec3& rx, std::vector<Echo>& out) const {
  const Beam& bt = beam_[0];
  const Beam& br = beam_[1];
  const double fluid = bt.fluid_delay + br.fluid_delay;
  auto loss = [this](double path) { return damping_ > 0 ? std::pow(10.0, -damping_ * path / 20) : 1.0; };

  if (s.kind == Kind::plane) {
    // Image of the receiver in the plane; the ray meets the plane at p.
    double side = dot(s.normal, rx - s.at);
    Vec3 image = rx - s.normal * (2 * side);
    Vec3 path = image - tx;
    double length = norm(path);
    Vec3 e = path * (1 / length);
    double toward = dot(s.normal, e);
    if (std::fabs(toward) < 1e-9 || length <= 0) return;
    double t_in = dot(s.normal, s.at - tx) / toward;
    if (t_in <= 0) return;
    Vec3 p = tx + e * t_in;
    Vec3 back = p - rx;
    double r_out = norm(back);
    Vec3 er = back * (1 / r_out);
    double amp =
        bt.gain * bt.directivity(e, t_in) * br.gain * br.directivity(er, r_out) * s.strength / length;
    out.push_back({t_in / bt.speed + r_out / br.speed + fluid, amp * loss(length)});
    return;
  }

  Vec3 q = s.at;
  bool line = s.kind == Kind::line || s.kind == Kind::strip || s.kind == Kind::corner;
  if (line) {
    // The stationary point of the path along the line: equal angles on both sides.
    double pt = std::hypot(q.x - tx.x, q.z - tx.z), pr = std::hypot(q.x - rx.x, q.z - rx.z);
    q.y = pt + pr > 0 ? (tx.y * pr + rx.y * pt) / (pt + pr) : tx.y;
  }
  Vec3 dt = q - tx, dr = q - rx;
  double rt = norm(dt), rr = norm(dr);
  if (rt <= s.radius || rr <= s.radius) return; // a probe inside the reflector sees nothing
  Vec3 et = dt * (1 / rt), er = dr * (1 / rr);
  double strength = s.strength;
  if (s.kind == Kind::disc || s.kind == Kind::rectangle || s.kind == Kind::strip) {
    // er points from the receiver to q, so −er is the outgoing direction.
    strength = flat_factor(s, et, er * -1);
  } else if (s.kind == Kind::corner) {
    // A corner returns most at 45 degrees, nothing straight down or along the surface.
    double c = std::clamp(std::fabs(et.z), 0.0, 1.0);
    // 2c√(1 − c²) is sin 2θ: 1 at 45°, 0 at 0° and 90°.
    strength *= std::fabs(2 * c * std::sqrt(1 - c * c));
  }
  // Points spread as 1/(rt·rr); lines spread cylindrically, which keeps the √(rt·rr/(rt + rr))
  // factor.
  double spreading = line ? std::sqrt(rt * rr / (rt + rr)) / (rt * rr) : 1 / (rt * rr);
  double amp = bt.gain * bt.directivity(et, rt) * br.gain * br.directivity(er, rr) * strength * spreading;
  // Times run to the surface of a hole or sphere, not its centre.
  double time = (rt - s.radius) / bt.speed + (rr - s.radius) / br.speed + fluid;
  out.push_back({time, amp * loss(rt + rr)});
}

// Gives at most one echo per scatterer, in the order of scatterers_.
void Model::echoes(double x, double y, std::vector<Echo>& out) const {
  out.clear();
  Vec3 tx{x, y, 0};
  Vec3 rx = tx + receiver_offset_;
  for (const Scatterer& s : scatterers_)
    echo_of(s, tx, rx, out);
}

// Runs a pulse-echo copy of the model at (0, 0) against one reference: a hole (LCTY 1), a disc
// facing the probe (2), or a flat bottom (any other non-zero value). The on-axis point is scaled
// to z = CZ. main divides the scan's peak by the result.
double Model::calibration_peak() const {
  if (calibration_ == 0) return 0;
  // The reference reflector on the transmitter's axis at the calibration depth, in pulse echo.
  Model reference = *this;
  reference.beam_[1] = beam_[0];
  reference.receiver_offset_ = {};
  reference.scatterers_.clear();
  const Beam& b = beam_[0];
  Vec3 on_axis = b.axis * (cal_depth_ / b.axis.z);
  Scatterer s;
  if (calibration_ == 1) {
    s.kind = Kind::line;
    s.at = on_axis;
    s.radius = cal_diameter_ / 2;
    s.strength = -std::sqrt(s.radius / 2);
  } else if (calibration_ == 2) {
    s.kind = Kind::disc;
    s.at = on_axis;
    s.normal = b.axis * -1;
    s.t1 = b.u;
    s.t2 = b.v;
    s.size1 = cal_diameter_;
    s.strength = -1;
  } else {
    s.kind = Kind::plane;
    s.at = {0, 0, cal_depth_};
    s.normal = {0, 0, 1};
    s.strength = -1;
  }
  reference.scatterers_.push_back(s);
  std::vector<Echo> echoes;
  reference.echoes(0, 0, echoes);
  double peak = 0;
  for (const Echo& e : echoes)
    peak = std::max(peak, std::fabs(e.amplitude));
  return peak;
}

} // namespace quorsix
