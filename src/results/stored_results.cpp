#include "results/stored_results.h"

#include <stdexcept>
#include <string>

namespace kv::results {

namespace {

// Takes the position at the front of `text` if it is written as the view keys write one: a
// minus sign only before a number other than 0, no plus sign, no leading zeros, within the
// 64-bit range. Any other text is no key, so that keys compare as exact texts.
std::optional<std::int64_t> take_position(std::string_view& text) {
  std::size_t i = 0;
  const bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  const std::size_t first = i;
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const int digit = text[i] - '0';
    // Built on the side of its sign, so that the lowest 64-bit value is read too.
    if (__builtin_mul_overflow(value, 10, &value) ||
        (negative ? __builtin_sub_overflow(value, digit, &value)
                  : __builtin_add_overflow(value, digit, &value)))
      return std::nullopt;
  }
  const std::size_t digits = i - first;
  if (digits == 0 || (text[first] == '0' && (digits > 1 || negative))) return std::nullopt;
  text.remove_prefix(i);
  return value;
}

// The position after `letter` when `key` is exactly the letter and one position.
std::optional<std::int64_t> line_key(std::string_view key, char letter) {
  if (key.empty() || key.front() != letter) return std::nullopt;
  key.remove_prefix(1);
  const auto position = take_position(key);
  if (!position || !key.empty()) return std::nullopt;
  return position;
}

struct Point {
  std::int64_t x, y;
};
std::optional<Point> signal_point(std::string_view key) {
  if (key.empty() || key.front() != 'X') return std::nullopt;
  key.remove_prefix(1);
  const auto x = take_position(key);
  if (!x || key.empty() || key.front() != 'Y') return std::nullopt;
  key.remove_prefix(1);
  const auto y = take_position(key);
  if (!y || !key.empty()) return std::nullopt;
  return Point{*x, *y};
}

// The view found under `key`; nothing found is std::out_of_range, as a map's `at` would throw.
template <typename View> View found_or_throw(std::optional<View> found, std::string_view key) {
  if (!found) throw std::out_of_range("no view is stored under the key " + std::string(key));
  return std::move(*found);
}

// The A-scans along one line of a grid, one for each position of `axis`.
template <typename ScanAt> SectionView section_along(const ScanAxis& axis, ScanAt scan_at) {
  SectionView view;
  view.positions.reserve(static_cast<std::size_t>(axis.count));
  view.scans.reserve(static_cast<std::size_t>(axis.count));
  for (std::uint64_t k = 0; k < axis.count; ++k)
    view.append(static_cast<float>(axis.position(k)), scan_at(k));
  return view;
}

} // namespace

std::optional<std::uint64_t> ScanAxis::number_of(std::int64_t coordinate) const {
  if (count == 0 || increment == 0) return std::nullopt;
  std::int64_t offset = 0;
  if (__builtin_sub_overflow(coordinate, start, &offset) || offset % increment != 0) return std::nullopt;
  const std::int64_t k = offset / increment;
  if (k < 0 || static_cast<std::uint64_t>(k) >= count) return std::nullopt;
  return static_cast<std::uint64_t>(k);
}

// The positions of an axis are every coordinate of its step's residue between its ends: those
// of `other` all lie among them when its two ends do and its step is a multiple of this one.
bool ScanAxis::holds(const ScanAxis& other) const {
  if (other.count == 0) return true;
  if (!number_of(other.start) || !number_of(other.position(other.count - 1))) return false;
  return other.count == 1 || other.increment % increment == 0;
}

SignalView LoadedGrid::scan(std::uint64_t kx, std::uint64_t ky) const {
  if (kept == 0) return {};
  const std::uint64_t first = views_of_file ? (kx + stride * ky) * kept : (ky * x.count + kx) * kept;
  return SignalView(samples, samples.get() + first, static_cast<std::size_t>(kept));
}

SectionView LoadedGrid::side(std::uint64_t ky) const {
  return section_along(x, [&](std::uint64_t kx) { return scan(kx, ky); });
}

SectionView LoadedGrid::front(std::uint64_t kx) const {
  return section_along(y, [&](std::uint64_t ky) { return scan(kx, ky); });
}

std::optional<SignalView> SignalLookup::find(std::string_view key) const {
  const auto point = signal_point(key);
  if (!point) return std::nullopt;
  for (auto grid = grids_.rbegin(); grid != grids_.rend(); ++grid) {
    const auto kx = grid->x.number_of(point->x);
    const auto ky = grid->y.number_of(point->y);
    if (kx && ky) return grid->scan(*kx, *ky);
  }
  return std::nullopt;
}

SignalView SignalLookup::at(std::string_view key) const {
  return found_or_throw(find(key), key);
}

// Each position counted in the newest grid that holds it.
std::size_t SignalLookup::size() const {
  std::size_t total = 0;
  for (std::size_t g = 0; g < grids_.size(); ++g) {
    const LoadedGrid& grid = grids_[g];
    for (std::uint64_t ky = 0; ky < grid.y.count; ++ky)
      for (std::uint64_t kx = 0; kx < grid.x.count; ++kx) {
        bool newer = false;
        for (std::size_t n = g + 1; n < grids_.size() && !newer; ++n)
          newer = grids_[n].x.number_of(grid.x.position(kx)) && grids_[n].y.number_of(grid.y.position(ky));
        if (!newer) ++total;
      }
  }
  return total;
}

bool SignalLookup::empty() const {
  for (const LoadedGrid& grid : grids_)
    if (grid.x.count > 0 && grid.y.count > 0) return false;
  return true;
}

// A grid makes a view of each of its lines, also where the other axis has no position and
// the view is empty.
std::optional<SectionView> SectionLookup::find(std::string_view key) const {
  const auto position = line_key(key, line_ == Line::side ? 'Y' : 'X');
  if (!position) return std::nullopt;
  for (auto grid = grids_.rbegin(); grid != grids_.rend(); ++grid)
    if (const auto k = across(*grid).number_of(*position))
      return line_ == Line::side ? grid->side(*k) : grid->front(*k);
  return std::nullopt;
}

bool SectionLookup::contains(std::string_view key) const {
  const auto position = line_key(key, line_ == Line::side ? 'Y' : 'X');
  if (!position) return false;
  for (const LoadedGrid& grid : grids_)
    if (across(grid).number_of(*position)) return true;
  return false;
}

SectionView SectionLookup::at(std::string_view key) const {
  return found_or_throw(find(key), key);
}

std::size_t SectionLookup::size() const {
  std::size_t total = 0;
  for (std::size_t g = 0; g < grids_.size(); ++g) {
    const ScanAxis& axis = across(grids_[g]);
    for (std::uint64_t k = 0; k < axis.count; ++k) {
      bool newer = false;
      for (std::size_t n = g + 1; n < grids_.size() && !newer; ++n)
        newer = across(grids_[n]).number_of(axis.position(k)).has_value();
      if (!newer) ++total;
    }
  }
  return total;
}

bool SectionLookup::empty() const {
  for (const LoadedGrid& grid : grids_)
    if (across(grid).count > 0) return false;
  return true;
}

namespace {

bool covers(const ScanAxis& x, const ScanAxis& y, const LoadedGrid& old) {
  return x.holds(old.x) && y.holds(old.y);
}

} // namespace

void StoredResults::add_grid(LoadedGrid grid) {
  // The views of the result before go, also under keys the new grid lacks: they are another
  // run's A-scans, and kept they would grow the store with every run studied.
  grids.clear();
  if (grid.x.count == 0 && grid.y.count == 0) return; // it makes no view
  grids.push_back(std::move(grid));
}

std::shared_ptr<const float[]> StoredResults::drop_covered(const ScanAxis& x, const ScanAxis& y) {
  if (x.count == 0 && y.count == 0) return {}; // such a grid is never added
  std::shared_ptr<const float[]> largest;
  std::uint64_t largest_size = 0;
  for (LoadedGrid& old : grids) {
    if (!covers(x, y, old) || !old.samples) continue;
    const std::uint64_t size =
        old.views_of_file ? (old.x.count == 0 || old.y.count == 0
                                 ? 0
                                 : ((old.x.count - 1) + old.stride * (old.y.count - 1) + 1) * old.kept)
                          : old.x.count * old.y.count * old.kept;
    if (!largest || size > largest_size) {
      largest = std::move(old.samples);
      largest_size = size;
    }
  }
  std::erase_if(grids, [&](const LoadedGrid& old) { return covers(x, y, old); });
  return largest;
}

} // namespace kv::results
