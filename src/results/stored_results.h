#pragma once

#include <algorithm>
#include <memory>
#include <memory_resource>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/huge_pages.h"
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
  std::pmr::vector<float> positions{huge_page_pool()};
  std::pmr::vector<SignalView> scans{huge_page_pool()};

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

// What the last load left: its record, the top list and the three maps of stored views. The
// functions of this layer take it as it is and lock nothing; the program keeps it in its
// shared store, whose one lock the dispatcher takes for each command.
struct StoredResults {
  ResultsMetadata metadata;
  std::vector<TopPoint> top;
  // The entries live in the one huge-page pool, so that maps of two loads can be merged.
  std::pmr::unordered_map<std::string, SignalView> signals{huge_page_pool()}; // key X<x>Y<y>
  std::pmr::unordered_map<std::string, SectionView> side{huge_page_pool()};   // key Y<y>
  std::pmr::unordered_map<std::string, SectionView> front{huge_page_pool()};  // key X<x>
};

} // namespace results

} // namespace kv
