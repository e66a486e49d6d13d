#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kv::results {

// The record of the one loaded result: what the engine's report says about the simulated
// test, plus two values of the C-scan file's header. A plain value of fixed size: copying it
// copies everything. Absent optional parts are written as null.

struct Vector2 {
  float x = 0, y = 0;
};
struct Vector3 {
  float x = 0, y = 0, z = 0;
};
struct Wavespeeds {
  float compressional = 0, shear = 0;
};
struct AxisRange {
  float start = 0, end = 0, increment = 0;
};
struct Coordinates {
  AxisRange x, y;
};
struct Nearfield {
  float length = 0, wavelength = 0;
};
struct WaveProperties {
  std::uint32_t typeOfProbe = 0; // 1 SV, 2 SH, 3 L
  float angle = 0;
  Vector2 elements;
  Vector2 size;
  float rotation = 0;
  Nearfield nearfield;
};
struct ImmersionProperties {
  float fluidWavespeed = 0, densityRatio = 0, distance = 0;
  Vector3 eulers;
};
struct ProbeInfo {
  float frequency = 0, bandwidth = 0, couplant = 0;
  std::optional<float> trueAngle;
  std::optional<WaveProperties> waveProperties;
  std::optional<ImmersionProperties> immersionProperties;
  std::optional<float> focalDistance; // never set by any report
};

struct SphericalCavity {
  Vector2 position;
  float depth = 0, diameter = 0;
};
struct SphericalInclusion {
  Vector2 position;
  float depth = 0, diameter = 0, density = 0, wavespeedCompressional = 0, wavespeedShear = 0;
};
struct CircularCrack {
  Vector2 position;
  float depth = 0, diameter = 0;
  Vector2 eulers;
};
struct SpheroidalCavity {
  Vector2 position;
  float depth = 0;
  Vector2 axes;
  Vector2 eulers;
};
struct RectangularCrack {
  Vector2 position;
  float depth = 0;
  Vector2 sides;
  float tilt = 0;
};
struct StripLikeCrack {
  Vector2 position;
  float depth = 0, width = 0, tilt = 0;
};
struct SideDrilledHole {
  Vector2 position;
  float depth = 0, diameter = 0;
};
struct SurfaceBreakingStripLikeCrack {
  Vector2 position;
  float depth = 0, width = 0, verticalTilt = 0, horizontalTilt = 0;
};

struct DefectInfo {
  std::optional<SphericalCavity> spherical_cavity;
  std::optional<SphericalInclusion> spherical_inclusion;
  std::optional<CircularCrack> circular_crack;
  std::optional<SpheroidalCavity> spheroidal_cavity;
  std::optional<RectangularCrack> rectangular_crack;
  std::optional<StripLikeCrack> strip_like_crack;
  std::optional<SideDrilledHole> side_drilled_hole;
  std::optional<SurfaceBreakingStripLikeCrack> surface_breaking_strip_like_crack;
};

struct Calibration {
  float diameter = 0, depth = 0;
};
struct TimeGate {
  float start = 0, end = 0, increment = 0;
};

struct ResultsMetadata {
  Wavespeeds wavespeeds;
  Coordinates coordinates;
  ProbeInfo probe;
  DefectInfo defect;
  Calibration calibration;
  float frequencies = 0;
  TimeGate timegate;
  float accuracy = 0;
  float maxOutput = 0;
  float amplitude = 0;
  std::uint64_t samples = 0;
};

// The record as one compact JSON object, keys in field order.
std::string metadata_json(const ResultsMetadata& metadata);

} // namespace kv::results
