/*
 * Fills `probe.waveProperties` from six report rows: wave type, angle, probe size, rotation,
 * element counts and near-field values. Each setter returns without writing when that part is
 * absent. The last three rows are marked as possibly missing from the report, and the first three
 * are not.
 */
#include "results/report/probes/swl.h"

#include <array>

namespace kv::results {

namespace {

// Maps the wave-type token to its stored code: "SV" gives 1, "SH" 2 and "L" 3; any other text
// gives 0.
void set_swl_probe_type(ResultsMetadata& r, std::span<const std::string> v) {
  if (!r.probe.waveProperties) return;
  const std::string& type = v[0];
  r.probe.waveProperties->typeOfProbe = type == "SV" ? 1 : type == "SH" ? 2 : type == "L" ? 3 : 0;
}

void set_swl_angle(ResultsMetadata& r, std::span<const std::string> v) {
  if (!r.probe.waveProperties) return;
  r.probe.waveProperties->angle = value_float(v[0]);
}

void set_swl_size(ResultsMetadata& r, std::span<const std::string> v) {
  if (!r.probe.waveProperties) return;
  r.probe.waveProperties->size.x = value_float(v[0]);
  r.probe.waveProperties->size.y = value_float(v[1]);
}

void set_swl_rotation(ResultsMetadata& r, std::span<const std::string> v) {
  if (!r.probe.waveProperties) return;
  r.probe.waveProperties->rotation = value_float(v[0]);
}

// Element counts are stored as floats, converted by value_float like every other number.
void set_swl_elements(ResultsMetadata& r, std::span<const std::string> v) {
  if (!r.probe.waveProperties) return;
  r.probe.waveProperties->elements.x = value_float(v[0]);
  r.probe.waveProperties->elements.y = value_float(v[1]);
}

// The near-field row gives length, then wavelength, in that order.
void set_swl_nearfield(ResultsMetadata& r, std::span<const std::string> v) {
  if (!r.probe.waveProperties) return;
  r.probe.waveProperties->nearfield.length = value_float(v[0]);
  r.probe.waveProperties->nearfield.wavelength = value_float(v[1]);
}

// Either wording of the probe shape anchors the size row, so elliptic and rectangular probes both
// fill `size`.
constexpr std::string_view probe_shape_phrase =
    "(Elliptic probe with axes in x and y dirs:|Rectangular probe with sides in x and y dirs:)";

// The first two rows share one phrase: the type row takes the wave token and the angle row the
// number, each within 6 bytes. The elements row takes a single digit per value.
constexpr std::array rows{
    ReportIdentifier{probe_type_phrase, set_swl_probe_type, "(SV|SH|L)", 1, 6, false},
    ReportIdentifier{probe_type_phrase, set_swl_angle, "-?\\d+\\.\\d+", 1, 6, false},
    ReportIdentifier{probe_shape_phrase, set_swl_size, "-?\\d+\\.\\d+", 2, 18, false},
    ReportIdentifier{"Probe rotation counterclockwise relative x direction:", set_swl_rotation,
                     "-?\\d+\\.\\d+", 1, 6, true},
    ReportIdentifier{"Probe divided into nr of elements in x and y dir:", set_swl_elements, "\\d{1}", 2, 6,
                     true},
    ReportIdentifier{"Near field length and wavelength:", set_swl_nearfield, "-?\\d+\\.\\d+", 2, 18, true},
};

} // namespace

std::span<const ReportIdentifier> swl_identifiers() {
  return rows;
}

} // namespace kv::results
