/*
 * Fills `defect.rectangular_crack` from three report rows. Each setter first checks through `part`
 * that the load marked the crack present, and otherwise leaves the record unchanged.
 */
#include "results/report/defects/rc.h"

#include <array>

#include "results/report/defects/defect_part.h"

namespace kv::results {

namespace {

auto* part(ResultsMetadata& r) {
  return present_defect<&DefectInfo::rectangular_crack>(r);
}

void set_rc_position(ResultsMetadata& r, std::span<const std::string> v) {
  if (auto* p = part(r)) {
    p->position.x = value_float(v[0]);
    p->position.y = value_float(v[1]);
  }
}

void set_rc_depth(ResultsMetadata& r, std::span<const std::string> v) {
  if (auto* p = part(r)) p->depth = value_float(v[0]);
}

// One phrase is followed by both sides and the tilt, so the three values arrive in that order:
// side x, side y, tilt.
void set_rc_sides_and_tilt(ResultsMetadata& r, std::span<const std::string> v) {
  if (auto* p = part(r)) {
    p->sides.x = value_float(v[0]);
    p->sides.y = value_float(v[1]);
    p->tilt = value_float(v[2]);
  }
}

// The sides-and-tilt row seeks its three values within 30 bytes, wider than the 18 of the
// two-value rows.
constexpr std::array rows{
    ReportIdentifier{defect_centre_phrase, set_rc_position, "-?\\d+\\.\\d+", 2, 18, false},
    ReportIdentifier{defect_depth_phrase, set_rc_depth, "-?\\d+\\.\\d+", 1, 10, false},
    ReportIdentifier{"Defect is a rectangular open crack with sides and tilt from vertical:",
                     set_rc_sides_and_tilt, "-?\\d+\\.\\d+", 3, 30, false},
};

} // namespace

std::span<const ReportIdentifier> rc_identifiers() {
  return rows;
}

} // namespace kv::results
