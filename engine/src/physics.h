// The pulse-echo model: a Gaussian-windowed tone burst, probe beams with an aperture's
// directivity, and scatterers (points, lines along y, flat reflectors, a back wall) whose echoes
// are delayed by the time of flight along straight rays and weighted by spreading.
#pragma once

#include <vector>

#include "quordat.h"

namespace quorsix {

struct Vec3 {
  double x = 0, y = 0, z = 0; // z is depth, positive into the component
};

struct Echo {
  double time = 0;      // µs after the pulse leaves the transmitter
  double amplitude = 0; // signed: a soft reflector turns the pulse over
};

struct Pulse {
  double frequency = 0;   // centre frequency, MHz
  double bandwidth = 0;   // full width at half amplitude of the spectrum, MHz
  double sigma = 0;       // standard deviation of the Gaussian window, µs
  double half_length = 0; // how far either side of its centre the burst is computed, µs
  double value(double t) const;
};

struct Beam {
  Vec3 axis, u, v;       // beam axis into the component and two directions across it
  double speed = 0;      // wave speed in the component, mm/µs
  double wavelength = 0; // mm, at the centre frequency
  double angle = 0;      // refracted angle from the normal, degrees
  double azimuth = 0;    // direction of the axis on the surface, degrees from +x
  double pa = 0, pb = 0; // aperture lengths along u and v, mm
  bool elliptic = false;
  double fluid_delay = 0; // µs in the coupling fluid of an immersion probe, one way
  double gain = 0;
  int focus = 0;    // 0 unfocused, 1 focused in the plane of incidence, 2 focused both ways
  double focal = 0; // focal distance in the component, mm
  // Far-field directivity; a focused aperture at `range` keeps the residual quadratic phase
  // between its focus and that range.
  double directivity(const Vec3& direction, double range) const;
  double near_field() const;
};

class Model {
public:
  // Checks the set-up's physics and prepares the scatterers; throws InputError.
  explicit Model(const Input& input);

  // The echoes that reach the receiver when the transmitter stands at (x, y) on the surface.
  void echoes(double x, double y, std::vector<Echo>& out) const;
  // The peak echo of the calibration reflector on the transmitter's axis; 0 without one.
  double calibration_peak() const;

  const Pulse& pulse() const { return pulse_; }
  const Beam& transmitter() const { return beam_[0]; }
  const Beam& receiver() const { return beam_[1]; }

private:
  enum class Kind { point, line, disc, rectangle, strip, corner, plane };
  struct Scatterer {
    Kind kind = Kind::point;
    Vec3 at;             // centre; a line runs along y through it
    double strength = 0; // signed scattering amplitude
    double radius = 0;   // the echo comes from the near surface
    Vec3 normal, t1, t2; // orientation of flat reflectors
    double size1 = 0, size2 = 0;
    double roughness = 0; // RMS height of a flat reflector's faces, mm
  };

  void add_defect(const Input& d);
  void echo_of(const Scatterer& s, const Vec3& tx, const Vec3& rx, std::vector<Echo>& out) const;
  double flat_factor(const Scatterer& s, const Vec3& in, const Vec3& out) const;

  Pulse pulse_;
  Beam beam_[2];
  Vec3 receiver_offset_;
  double damping_ = 0; // dB per mm of path
  std::vector<Scatterer> scatterers_;
  int calibration_ = 0;
  double cal_diameter_ = 0, cal_depth_ = 0;
};

// 2 J1(x) / x, 1 at 0.
double jinc(double x);

} // namespace quorsix
