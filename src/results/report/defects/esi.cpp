/*
 * Fills `defect.spherical_inclusion` from three report rows through setters that do nothing when
 * that part is absent. The last row carries four values at once, and its setter unpacks them by
 * position: diameter, density, then compressional and shear wave speed.
 */
#include "results/report/defects/esi.h"

#include <array>

#include "results/report/defects/defect_part.h"

namespace kv::results {

namespace {

auto* part(ResultsMetadata& r) {
  return present_defect<&DefectInfo::spherical_inclusion>(r);
}

void set_esi_position(ResultsMetadata& r, std::span<const std::string> v) {
  if (auto* p = part(r)) {
    p->position.x = value_float(v[0]);
    p->position.y = value_float(v[1]);
  }
}

void set_esi_depth(ResultsMetadata& r, std::span<const std::string> v) {
  if (auto* p = part(r)) p->depth = value_float(v[0]);
}

void set_esi_properties(ResultsMetadata& r, std::span<const std::string> v) {
  if (auto* p = part(r)) {
    p->diameter = value_float(v[0]);
    p->density = value_float(v[1]);
    p->wavespeedCompressional = value_float(v[2]);
    p->wavespeedShear = value_float(v[3]);
  }
}

// The properties phrase spans a CR LF line break in the report. Its values must have exactly three
// decimals, and all four are sought within 32 bytes of the phrase.
constexpr std::array rows{
    ReportIdentifier{defect_centre_phrase, set_esi_position, "-?\\d+\\.\\d+", 2, 18, false},
    ReportIdentifier{defect_depth_phrase, set_esi_depth, "-?\\d+\\.\\d+", 1, 10, false},
    ReportIdentifier{"Defect is an elastic sphere with diameter, rel. density, and compressional\\r\\nand "
                     "shear wavespeeds:",
                     set_esi_properties, "-?\\d+\\.\\d{3}", 4, 32, false},
};

} // namespace

std::span<const ReportIdentifier> esi_identifiers() {
  return rows;
}

} // namespace kv::results
