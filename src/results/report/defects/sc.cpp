/*
 * Fills `defect.spherical_cavity` from three report rows. Each setter writes nothing unless the
 * load marked a spherical cavity present.
 */
#include "results/report/defects/sc.h"

#include <array>

#include "results/report/defects/defect_part.h"

namespace kv::results {

namespace {

auto* part(ResultsMetadata& r) {
  return present_defect<&DefectInfo::spherical_cavity>(r);
}

void set_sc_position(ResultsMetadata& r, std::span<const std::string> v) {
  if (auto* p = part(r)) {
    p->position.x = value_float(v[0]);
    p->position.y = value_float(v[1]);
  }
}

void set_sc_depth(ResultsMetadata& r, std::span<const std::string> v) {
  if (auto* p = part(r)) p->depth = value_float(v[0]);
}

void set_sc_diameter(ResultsMetadata& r, std::span<const std::string> v) {
  if (auto* p = part(r)) p->diameter = value_float(v[0]);
}

// The diameter phrase is a pattern: `.+` admits any wording between "Defect is" and "with
// diameter:". The setter's presence check therefore decides whether a match lands in the record.
constexpr std::array rows{
    ReportIdentifier{defect_centre_phrase, set_sc_position, "-?\\d+\\.\\d+", 2, 18, false},
    ReportIdentifier{defect_depth_phrase, set_sc_depth, "-?\\d+\\.\\d+", 1, 10, false},
    ReportIdentifier{"Defect is .+ with diameter:", set_sc_diameter, "-?\\d+\\.\\d+", 1, 10, false},
};

} // namespace

std::span<const ReportIdentifier> sc_identifiers() {
  return rows;
}

} // namespace kv::results
