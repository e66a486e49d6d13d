/*
 * Fills `defect.spheroidal_cavity` from four report rows: centre, depth, axes and Euler angles.
 * Each setter reaches the part through `part`, which is nullptr unless the load marked a
 * spheroidal cavity present, and then leaves the record as it was.
 */
#include "results/report/defects/sphc.h"

#include <array>

#include "results/report/defects/defect_part.h"

namespace kv::results {

namespace {

auto* part(ResultsMetadata& r) {
  return present_defect<&DefectInfo::spheroidal_cavity>(r);
}

void set_sphc_position(ResultsMetadata& r, std::span<const std::string> v) {
  if (auto* p = part(r)) {
    p->position.x = value_float(v[0]);
    p->position.y = value_float(v[1]);
  }
}

void set_sphc_depth(ResultsMetadata& r, std::span<const std::string> v) {
  if (auto* p = part(r)) p->depth = value_float(v[0]);
}

// Two values follow the axes phrase and are stored in report order as `axes.x`, then `axes.y`.
void set_sphc_axes(ResultsMetadata& r, std::span<const std::string> v) {
  if (auto* p = part(r)) {
    p->axes.x = value_float(v[0]);
    p->axes.y = value_float(v[1]);
  }
}

// Shares its phrase with the penny-shaped crack's tilt row. Only the two angles etha and phi are
// read, into `eulers.x` and `eulers.y`.
void set_sphc_eulers(ResultsMetadata& r, std::span<const std::string> v) {
  if (auto* p = part(r)) {
    p->eulers.x = value_float(v[0]);
    p->eulers.y = value_float(v[1]);
  }
}

// The depth row looks 9 bytes past its phrase here, one less than the other defect tables.
constexpr std::array rows{
    ReportIdentifier{defect_centre_phrase, set_sphc_position, "-?\\d+\\.\\d+", 2, 18, false},
    ReportIdentifier{defect_depth_phrase, set_sphc_depth, "-?\\d+\\.\\d+", 1, 9, false},
    ReportIdentifier{"Defect is a spheroidal cavity with axes:", set_sphc_axes, "-?\\d+\\.\\d+", 2, 18,
                     false},
    ReportIdentifier{defect_euler_phrase, set_sphc_eulers, "-?\\d+\\.\\d+", 2, 18, false},
};

} // namespace

std::span<const ReportIdentifier> sphc_identifiers() {
  return rows;
}

} // namespace kv::results
