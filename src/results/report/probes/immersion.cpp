/*
 * Fills `probe.immersionProperties` from four report rows: the fluid wave speed, the density
 * ratio, the probe-to-component distance and three Euler angles of probe orientation. Every setter
 * returns at once when that part is absent, so the rows write only once the load has created it.
 */
#include "results/report/probes/immersion.h"

#include <array>

namespace kv::results {

namespace {

// Tests the optional directly instead of through a helper; the same guard opens each setter in
// this table.
void set_immersion_fluid_wavespeed(ResultsMetadata& r, std::span<const std::string> v) {
  if (!r.probe.immersionProperties) return;
  r.probe.immersionProperties->fluidWavespeed = value_float(v[0]);
}

void set_immersion_density_ratio(ResultsMetadata& r, std::span<const std::string> v) {
  if (!r.probe.immersionProperties) return;
  r.probe.immersionProperties->densityRatio = value_float(v[0]);
}

void set_immersion_distance(ResultsMetadata& r, std::span<const std::string> v) {
  if (!r.probe.immersionProperties) return;
  r.probe.immersionProperties->distance = value_float(v[0]);
}

// The three angles arrive in report order and fill x, y and z; the row reads all three within 24
// bytes.
void set_immersion_eulers(ResultsMetadata& r, std::span<const std::string> v) {
  if (!r.probe.immersionProperties) return;
  r.probe.immersionProperties->eulers.x = value_float(v[0]);
  r.probe.immersionProperties->eulers.y = value_float(v[1]);
  r.probe.immersionProperties->eulers.z = value_float(v[2]);
}

// The first row anchors on the shared immersion phrase. The parentheses in the Euler phrase are
// escaped because every phrase is a regular expression. Each one-value row looks 12 bytes past its
// phrase.
constexpr std::array rows{
    ReportIdentifier{immersion_phrase, set_immersion_fluid_wavespeed, "-?\\d+\\.\\d+", 1, 12, false},
    ReportIdentifier{"and density ratio to the solid component:", set_immersion_density_ratio,
                     "-?\\d+\\.\\d+", 1, 12, false},
    ReportIdentifier{"Distance between probe and component:", set_immersion_distance, "-?\\d+\\.\\d+", 1, 12,
                     false},
    ReportIdentifier{"Euler angles \\(zyz\\) of probe orientation:", set_immersion_eulers, "-?\\d+\\.\\d+", 3,
                     24, false},
};

} // namespace

std::span<const ReportIdentifier> immersion_identifiers() {
  return rows;
}

} // namespace kv::results
