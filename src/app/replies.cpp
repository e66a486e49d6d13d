/*
 * Flattens stored views into float rows of fixed width: three columns for section and top views,
 * one for a signal.
 */
#include "app/replies.h"

#include <vector>

namespace kv {

FloatRows section_view_rows(const SectionView& view) {
  FloatRows rows{3, {}};
  std::size_t count = 0;
  for (const auto& scan : view.scans)
    count += scan.size();
  // Sized from every scan before writing, so the writes through p stay in place; sample k of the
  // scan at position 12.5 becomes the row [12.5, k, value].
  rows.values.resize(3 * count);
  float* p = rows.values.data();
  for (std::size_t i = 0; i < view.positions.size(); ++i) {
    const SignalView& scan = view.scans[i];
    for (std::size_t k = 0; k < scan.size(); ++k) {
      *p++ = view.positions[i];
      *p++ = static_cast<float>(k);
      *p++ = scan[k];
    }
  }
  return rows;
}

FloatRows top_rows(std::span<const TopPoint> points) {
  FloatRows rows{3, {}};
  rows.values.reserve(3 * points.size());
  for (const auto& [x, y, value] : points)
    rows.values.insert(rows.values.end(), {x, y, value});
  return rows;
}

FloatRows signal_rows(const SignalView& signal) {
  return {1, std::vector<float>(signal.begin(), signal.end())};
}

} // namespace kv
