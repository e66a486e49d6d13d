/*
 * Fills `defect.strip_like_crack` from three report rows. Every setter checks through `part` that
 * the load marked the crack present, and otherwise returns without writing.
 */
#include "results/report/defects/slc.h"

#include <array>

#include "results/report/defects/defect_part.h"

namespace kv::results {

namespace {

auto* part(ResultsMetadata& r) {
  return present_defect<&DefectInfo::strip_like_crack>(r);
}

// The centre and depth rows anchor on the phrases shared by the defect tables, with two values in
// 18 bytes and one in 10 respectively.
void set_slc_position(ResultsMetadata& r, std::span<const std::string> v) {
  if (auto* p = part(r)) {
    p->position.x = value_float(v[0]);
    p->position.y = value_float(v[1]);
  }
}

void set_slc_depth(ResultsMetadata& r, std::span<const std::string> v) {
  if (auto* p = part(r)) p->depth = value_float(v[0]);
}

// One phrase carries both values, so they arrive width first, then tilt; the row seeks both within
// 18 bytes.
void set_slc_width_and_tilt(ResultsMetadata& r, std::span<const std::string> v) {
  if (auto* p = part(r)) {
    p->width = value_float(v[0]);
    p->tilt = value_float(v[1]);
  }
}

// "tiltfrom" is the engine's own spelling.
constexpr std::array rows{
    ReportIdentifier{defect_centre_phrase, set_slc_position, "-?\\d+\\.\\d+", 2, 18, false},
    ReportIdentifier{defect_depth_phrase, set_slc_depth, "-?\\d+\\.\\d+", 1, 10, false},
    ReportIdentifier{"Defect is a strip-like open crack with width and tiltfrom vertical:",
                     set_slc_width_and_tilt, "-?\\d+\\.\\d+", 2, 18, false},
};

} // namespace

std::span<const ReportIdentifier> slc_identifiers() {
  return rows;
}

} // namespace kv::results
