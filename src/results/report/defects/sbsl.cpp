/*
 * Fills `defect.surface_breaking_strip_like_crack` from five report rows. Unlike the other crack
 * tables, every quantity after the centre has its own phrase and a single value, so each one has
 * its own setter. All setters go through `part` and write nothing unless the load marked this
 * crack present.
 */
#include "results/report/defects/sbsl.h"

#include <array>

#include "results/report/defects/defect_part.h"

namespace kv::results {

namespace {

auto* part(ResultsMetadata& r) {
  return present_defect<&DefectInfo::surface_breaking_strip_like_crack>(r);
}

// Only the centre row shares its phrase with the other defect tables; the depth row uses its own
// back-surface phrase instead of the shared depth phrase.
void set_sbsl_position(ResultsMetadata& r, std::span<const std::string> v) {
  if (auto* p = part(r)) {
    p->position.x = value_float(v[0]);
    p->position.y = value_float(v[1]);
  }
}

// This crack's depth is the depth to the back surface, not to its centre.
void set_sbsl_depth(ResultsMetadata& r, std::span<const std::string> v) {
  if (auto* p = part(r)) p->depth = value_float(v[0]);
}

void set_sbsl_width(ResultsMetadata& r, std::span<const std::string> v) {
  if (auto* p = part(r)) p->width = value_float(v[0]);
}

// The two tilts are stored apart: `verticalTilt` for the crack and `horizontalTilt` for its back
// surface. Each comes from a one-value row sought within 10 bytes.
void set_sbsl_vertical_tilt(ResultsMetadata& r, std::span<const std::string> v) {
  if (auto* p = part(r)) p->verticalTilt = value_float(v[0]);
}

void set_sbsl_horizontal_tilt(ResultsMetadata& r, std::span<const std::string> v) {
  if (auto* p = part(r)) p->horizontalTilt = value_float(v[0]);
}

// "horisontal" is the engine's own spelling.
constexpr std::array rows{
    ReportIdentifier{defect_centre_phrase, set_sbsl_position, "-?\\d+\\.\\d+", 2, 18, false},
    ReportIdentifier{"The depth to the back surface is:", set_sbsl_depth, "-?\\d+\\.\\d+", 1, 10, false},
    ReportIdentifier{"The width of the crack is:", set_sbsl_width, "-?\\d+\\.\\d+", 1, 10, false},
    ReportIdentifier{"The crack is tilted from the vertical with the angle:", set_sbsl_vertical_tilt,
                     "-?\\d+\\.\\d+", 1, 10, false},
    ReportIdentifier{"The back surface is tilted from the horisontal with the angle:",
                     set_sbsl_horizontal_tilt, "-?\\d+\\.\\d+", 1, 10, false},
};

} // namespace

std::span<const ReportIdentifier> sbsl_identifiers() {
  return rows;
}

} // namespace kv::results
