/*
 * Maps the four report rows of a penny-shaped crack to setters that fill `defect.circular_crack`.
 * Each setter reaches the part through `part`, which is nullptr unless the load marked a circular
 * crack present; in that case the setter leaves the record untouched. The table lives in static
 * storage and is handed out as a span over it.
 */
#include "results/report/defects/cc.h"

#include <array>

#include "results/report/defects/defect_part.h"

namespace kv::results {

namespace {

auto* part(ResultsMetadata& r) {
  return present_defect<&DefectInfo::circular_crack>(r);
}

void set_cc_position(ResultsMetadata& r, std::span<const std::string> v) {
  if (auto* p = part(r)) {
    p->position.x = value_float(v[0]);
    p->position.y = value_float(v[1]);
  }
}

void set_cc_depth(ResultsMetadata& r, std::span<const std::string> v) {
  if (auto* p = part(r)) p->depth = value_float(v[0]);
}

void set_cc_diameter(ResultsMetadata& r, std::span<const std::string> v) {
  if (auto* p = part(r)) p->diameter = value_float(v[0]);
}

void set_cc_eulers(ResultsMetadata& r, std::span<const std::string> v) {
  if (auto* p = part(r)) {
    p->eulers.x = value_float(v[0]);
    p->eulers.y = value_float(v[1]);
  }
}

// The centre and tilt rows each take two values within 18 bytes of their phrase. The depth and
// diameter rows take one value within 10 bytes. None of the rows may be absent.
constexpr std::array rows{
    ReportIdentifier{defect_centre_phrase, set_cc_position, "-?\\d+\\.\\d+", 2, 18, false},
    ReportIdentifier{defect_depth_phrase, set_cc_depth, "-?\\d+\\.\\d+", 1, 10, false},
    ReportIdentifier{"Defect is a penny-shaped crack with diameter:", set_cc_diameter, "-?\\d+\\.\\d+", 1, 10,
                     false},
    ReportIdentifier{defect_euler_phrase, set_cc_eulers, "-?\\d+\\.\\d+", 2, 18, false},
};

} // namespace

std::span<const ReportIdentifier> cc_identifiers() {
  return rows;
}

} // namespace kv::results
