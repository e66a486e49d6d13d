#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "results/report/metadata.h"

namespace kv {

// One point of the C-scan: the whole scan coordinates and the value.
struct TopPoint {
  float x, y, value;
};

// A stored A-scan: a run of floats in a buffer that the A-scans of one load share. Where a
// load keeps every sample the buffer is the A-scan file as read, and each A-scan, side view
// and front view only points into it; otherwise it is one compact buffer of the downsampled
// A-scans. The buffer lives as long as anything points into it and is never changed, so a
// copy of a view is a snapshot that may be read without the shared store's lock.
class SignalView {
public:
  using value_type = float;
  using iterator = const float*;
  using const_iterator = const float*;

  SignalView() = default;
  SignalView(std::shared_ptr<const float[]> owner, const float* data, std::size_t size)
      : owner_(std::move(owner)), data_(data), size_(size) {}

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const float* begin() const { return data_; }
  const float* end() const { return data_ + size_; }
  const float* data() const { return data_; }
  float operator[](std::size_t i) const { return data_[i]; }
  float front() const { return data_[0]; }
  float back() const { return data_[size_ - 1]; }
  std::span<const float> span() const { return {data_, size_}; }

  friend bool operator==(const SignalView& a, const std::vector<float>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }
  friend bool operator==(const SignalView& a, const SignalView& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
  }

private:
  std::shared_ptr<const float[]> owner_;
  const float* data_ = nullptr;
  std::size_t size_ = 0;
};

// A side view (along x at one y) or front view (along y at one x): the stored A-scan of each
// position of the line. Point k of A-scan i is [positions[i], k, scans[i][k]].
struct SectionView {
  std::vector<float> positions;
  std::vector<SignalView> scans;

  void append(float position, SignalView scan) {
    positions.push_back(position);
    total_ += scan.size();
    scans.push_back(std::move(scan));
  }
  std::size_t size() const { return total_; }

private:
  std::size_t total_ = 0;
};

namespace results {

// One scan axis in whole coordinates. Position k is start + k * increment, for k below count;
// its position number is k.
struct ScanAxis {
  std::int64_t start = 0, end = 0, increment = 0;
  std::uint64_t count = 0;

  static ScanAxis from(const AxisRange& range);
  // Start and end on the wrong sides of each other for the increment's direction.
  bool inconsistent() const { return (start > end && increment > 0) || (start < end && increment < 0); }
  std::int32_t position(std::uint64_t k) const {
    return static_cast<std::int32_t>(start + static_cast<std::int64_t>(k) * increment);
  }
  // The position number of `coordinate`, or none when it is no position of the axis.
  std::optional<std::uint64_t> number_of(std::int64_t coordinate) const;
  // Every position of `other` is one of this axis's.
  bool holds(const ScanAxis& other) const;
};

// The A-scans of one successful load: where the A-scan of each of its positions lies in the
// buffer of samples that the load read. The views are made from it when they are asked for.
struct LoadedGrid {
  ScanAxis x, y;
  std::uint64_t stride = 0; // A-scans per row of the A-scan file
  std::uint64_t kept = 0;   // samples per stored A-scan
  // The buffer is the A-scan file as read (every sample kept), not the compact downsampled
  // A-scans in row order.
  bool views_of_file = true;
  std::shared_ptr<const float[]> samples;

  SignalView scan(std::uint64_t kx, std::uint64_t ky) const;
  SectionView side(std::uint64_t ky) const;
  SectionView front(std::uint64_t kx) const;
};

// The grid of the last successful load, or none: a successful load replaces the views of the
// result before it under every key, so a position it lacks is not loaded, and the store holds
// one result's samples however many runs were studied. A failed load keeps what was there.
using LoadedGrids = std::vector<LoadedGrid>;

// The stored A-scans by key X<x>Y<y>, the exact text that signal_key writes.
class SignalLookup {
public:
  explicit SignalLookup(const LoadedGrids& grids) : grids_(grids) {}
  std::optional<SignalView> find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key).has_value(); }
  // Throws std::out_of_range when nothing is stored under the key.
  SignalView at(std::string_view key) const;
  // The number of keys stored.
  std::size_t size() const;
  bool empty() const;

private:
  const LoadedGrids& grids_;
};

// The stored side views by key Y<y> or front views by key X<x>, the exact texts that
// side_key and front_key write.
class SectionLookup {
public:
  enum class Line { side, front };
  SectionLookup(const LoadedGrids& grids, Line line) : grids_(grids), line_(line) {}
  std::optional<SectionView> find(std::string_view key) const;
  bool contains(std::string_view key) const;
  // Throws std::out_of_range when nothing is stored under the key.
  SectionView at(std::string_view key) const;
  std::size_t size() const;
  bool empty() const;

private:
  // The axis whose positions name this kind of view: y for a side view, x for a front view.
  const ScanAxis& across(const LoadedGrid& grid) const { return line_ == Line::side ? grid.y : grid.x; }
  const LoadedGrids& grids_;
  Line line_;
};

// The results part of the program's shared store, in memory only (nothing of it is saved):
// what the loads left, the last one's record and top list, and the grids of the successful
// ones, which the three lookups answer from. The pages fetch their copy of it, their loaded
// results, through the query commands. The functions of this layer take it as it is and lock
// nothing; the program keeps it in its shared store, whose one lock the dispatcher takes for
// each command.
struct StoredResults {
  ResultsMetadata metadata;
  std::vector<TopPoint> top;
  LoadedGrids grids;
  SignalLookup signals{grids};                            // key X<x>Y<y>
  SectionLookup side{grids, SectionLookup::Line::side};   // key Y<y>
  SectionLookup front{grids, SectionLookup::Line::front}; // key X<x>

  StoredResults() = default;
  // The lookups refer to this object's grids.
  StoredResults(const StoredResults&) = delete;
  StoredResults& operator=(const StoredResults&) = delete;

  // Puts the grid of a successful load in place of the grid before it.
  void add_grid(LoadedGrid grid);
  // Drops, before a load reads its samples, the grids that its grid of axes x and y will
  // shadow, and hands over the samples of the largest of them for the load to read into: a
  // reload then holds one run's samples at a time, not two.
  std::shared_ptr<const float[]> drop_covered(const ScanAxis& x, const ScanAxis& y);
};

} // namespace results

} // namespace kv
