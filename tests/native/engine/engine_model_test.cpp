// The physics a user expects to see: the C-scan spot where the beam meets the defect, the echo
// at the two-way time of flight, and arrival times that trace the B-scan's hyperbola.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/engine_support.h"

namespace kv::test::engine {
namespace {

struct Scan {
  std::vector<float> top; // the C-scan values, y rows outer
  std::vector<float> ascans;
  std::size_t nx = 0, ny = 0, samples = 0;
  double start = 0, step = 0; // time gate as the header states it
  const float* ascan(std::size_t kx, std::size_t ky) const {
    return ascans.data() + (kx + nx * ky) * samples;
  }
  double peak_time(std::size_t kx, std::size_t ky) const {
    const float* a = ascan(kx, ky);
    std::size_t best = 0;
    for (std::size_t j = 1; j < samples; ++j) {
      if (std::fabs(a[j]) > std::fabs(a[best])) best = j;
    }
    return start + static_cast<double>(best) * step;
  }
};

Scan simulate(const EngineSetup& setup) {
  Folder folder;
  write_text(folder / "quordat", quordat(setup));
  Outcome outcome = run_engine(folder);
  EXPECT_EQ(outcome.code, 0) << outcome.error;
  Scan scan;
  std::vector<float> c = read_floats(folder / "utPelmin-C.dat");
  if (c.size() < 10) return scan;
  scan.nx = static_cast<std::size_t>(c[0]);
  scan.ny = static_cast<std::size_t>(c[1]);
  scan.samples = static_cast<std::size_t>(c[2]);
  scan.start = c[3];
  scan.step = c[4];
  scan.top.assign(c.begin() + 10, c.end());
  scan.ascans = read_floats(folder / "utPelmin-A.dat");
  return scan;
}

constexpr double kPi = 3.14159265358979323846;

struct Beam {
  const char* name;
  int imode;    // 2 shear, 3 longitudinal
  double angle; // refracted angle, degrees
  double psi;   // direction of the beam on the surface, degrees from +x
  double speed; // mm/µs
};

TEST(EngineModel, SideDrilledHoleEchoesWhereTheBeamMeetsItAtTheTwoWayTime) {
  const double depth = 30, radius = 1.5;
  const std::vector<Beam> beams = {
      {"45 degree shear, skew 0", 2, 45, 180, 3.23},
      {"45 degree shear, turned round", 2, 45, 0, 3.23},
      {"60 degree shear", 2, 60, 180, 3.23},
      {"straight longitudinal", 3, 0, 180, 5.9},
  };
  for (const Beam& b : beams) {
    SCOPED_TRACE(b.name);
    EngineSetup s;
    s.imode = b.imode;
    s.angle = b.angle;
    s.psi = b.psi;
    Scan scan = simulate(s);
    ASSERT_EQ(scan.nx, 61u);
    ASSERT_EQ(scan.ny, 5u);
    // The probe stands back from the hole by depth * tan(angle), opposite to its beam.
    const double expected_x = -std::cos(b.psi * kPi / 180) * depth * std::tan(b.angle * kPi / 180);
    for (std::size_t ky = 0; ky < scan.ny; ++ky) {
      std::size_t best = 0;
      for (std::size_t kx = 0; kx < scan.nx; ++kx) {
        if (scan.top[kx + scan.nx * ky] > scan.top[best + scan.nx * ky]) best = kx;
        // A hole across the whole scan: every row sees the same.
        EXPECT_NEAR(scan.top[kx + scan.nx * ky], scan.top[kx], 1e-3);
      }
      const double x = -60.0 + 2.0 * static_cast<double>(best);
      EXPECT_LE(std::fabs(x - expected_x), 2.0) << "peak at x " << x;
      if (ky == 0) {
        const double travel = 2 * (std::hypot(x, depth) - radius) / b.speed;
        EXPECT_LE(std::fabs(scan.peak_time(best, 0) - travel), scan.step);
      }
    }
    // Within the beam the arrival follows the hyperbola of the distance to the hole.
    std::size_t traced = 0;
    for (std::size_t kx = 0; kx < scan.nx; ++kx) {
      if (scan.top[kx] < -20) continue;
      const double x = -60.0 + 2.0 * static_cast<double>(kx);
      const double travel = 2 * (std::hypot(x, depth) - radius) / b.speed;
      EXPECT_LE(std::fabs(scan.peak_time(kx, 0) - travel), scan.step) << "x " << x;
      ++traced;
    }
    EXPECT_GE(traced, 3u);
  }
}

TEST(EngineModel, PointDefectGivesOneSpotOverItUnderAStraightProbe) {
  EngineSetup s;
  s.imode = 3;
  s.angle = 0;
  s.scan_x = "-20 , 20 , 2";
  s.scan_y = "-20 , 20 , 2";
  s.position = "10 , -6";
  s.defect = " 1 , 25   Defect Type and Centre Depth (LDTY, DZ)\n 4   Defect Diameter (DA)\n";
  Scan scan = simulate(s);
  ASSERT_EQ(scan.nx, 21u);
  ASSERT_EQ(scan.ny, 21u);
  std::size_t best = 0;
  for (std::size_t n = 1; n < scan.top.size(); ++n) {
    if (scan.top[n] > scan.top[best]) best = n;
  }
  EXPECT_EQ(-20 + 2 * static_cast<int>(best % scan.nx), 10);
  EXPECT_EQ(-20 + 2 * static_cast<int>(best / scan.nx), -6);
  EXPECT_EQ(scan.top[best], 0.0f);
  // A spot, not a band: far from the defect the echo has faded by more than 20 dB both ways.
  EXPECT_LT(scan.top[(best % scan.nx) + scan.nx * 0], -20);
  EXPECT_LT(scan.top[0 + scan.nx * (best / scan.nx)], -20);
  EXPECT_LE(std::fabs(scan.peak_time(best % scan.nx, best / scan.nx) - 2 * (25 - 2) / 5.9), scan.step);
}

TEST(EngineModel, StraightProbeSeesTheCavityAndThenTheBackWall) {
  EngineSetup s;
  s.imode = 3;
  s.angle = 0;
  s.scan_x = "-10 , 10 , 10";
  s.scan_y = "0 , 0 , 1";
  s.defect = " 11 , 20   Defect Type and Centre Depth (LDTY, DZ)\n 2   Defect Diameter (DA)\n"
             " 50   Backwall Depth (BZ)\n";
  Scan scan = simulate(s);
  ASSERT_EQ(scan.nx, 3u);
  const float* a = scan.ascan(1, 0);
  auto largest_near = [&](double time) {
    double best = 0;
    for (std::size_t j = 0; j < scan.samples; ++j) {
      double t = scan.start + static_cast<double>(j) * scan.step;
      if (std::fabs(t - time) < 0.3) best = std::max(best, std::fabs(static_cast<double>(a[j])));
    }
    return best;
  };
  const double cavity = 2 * (20 - 1) / 5.9, wall = 2 * 50 / 5.9;
  // The wall, a large plane, outshines the small cavity; between the two echoes all is quiet.
  EXPECT_LE(std::fabs(scan.peak_time(1, 0) - wall), scan.step);
  const double wall_peak = largest_near(wall);
  EXPECT_GT(largest_near(cavity), 0.01 * wall_peak);
  EXPECT_LT(largest_near((cavity + wall) / 2), 1e-4 * wall_peak);
}

TEST(EngineModel, FocusedProbeIsMostSensitiveAtItsFocus) {
  struct Probe {
    const char* name;
    int imode;
    std::string aperture, spectrum;
    bool focused;
  };
  const std::vector<Probe> probes = {
      {"unfocused", 3, "1 , 8 , 8", "2 , 1", false},
      {"point focused at 30 mm", 23, "1 , 20 , 20", "5 , 2", true},
      {"line focused at 30 mm", 13, "1 , 20 , 20", "5 , 2", true},
  };
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.name);
    std::vector<double> peaks;
    for (int depth : {15, 30, 60}) {
      EngineSetup s;
      s.imode = p.imode;
      s.angle = 0;
      s.probe = p.aperture;
      s.spectrum = p.spectrum;
      s.focal = 30;
      s.scan_x = "0 , 0 , 1";
      s.scan_y = "0 , 0 , 1";
      s.defect = " 1 , " + std::to_string(depth) +
                 "   Defect Type and Centre Depth (LDTY, DZ)\n 1   Defect Diameter (DA)\n";
      Folder folder;
      write_text(folder / "quordat", quordat(s));
      ASSERT_EQ(run_engine(folder).code, 0);
      peaks.push_back(read_floats(folder / "utPelmin-C.dat")[6]); // the largest peak
    }
    if (p.focused) {
      EXPECT_GT(peaks[1], peaks[0]);
      EXPECT_GT(peaks[1], peaks[2]);
    } else {
      EXPECT_GT(peaks[0], peaks[1]);
      EXPECT_GT(peaks[1], peaks[2]);
    }
  }
}

} // namespace
} // namespace kv::test::engine
