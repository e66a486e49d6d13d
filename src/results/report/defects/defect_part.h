#pragma once

#include <optional>

#include "results/report/metadata.h"

namespace kv::results {

// The defect part that a defect table fills, or nullptr when the load has not marked it
// present; a setter then leaves the record unchanged.
template <auto Member> auto* present_defect(ResultsMetadata& record) {
  auto& part = record.defect.*Member;
  return part ? &*part : nullptr;
}

// The phrases that every defect table anchors its centre rows on.
inline constexpr const char* defect_centre_phrase = "The x- and y- coordinates of the defect centre are:";
inline constexpr const char* defect_depth_phrase = "The depth to the centre of the defect is:";
inline constexpr const char* defect_euler_phrase = "Euler angles for defect tilt and skew, etha, phi:";

} // namespace kv::results
