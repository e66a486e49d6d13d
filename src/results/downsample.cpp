#include "results/downsample.h"

#include <algorithm>
#include <cmath>

namespace kv::results {

std::uint64_t kept_samples(std::uint64_t n, std::uint64_t threshold) {
  return threshold == 0 || threshold >= n ? n : threshold;
}

std::vector<float> downsample_lttb(std::span<const float> samples, std::uint64_t threshold) {
  std::vector<float> out(static_cast<std::size_t>(kept_samples(samples.size(), threshold)));
  downsample_lttb_into(samples, threshold, out.data());
  return out;
}

void downsample_lttb_into(std::span<const float> samples, std::uint64_t threshold, float* out) {
  const float* scan = samples.data();
  LttbPlan(samples.size(), threshold).run(&scan, &out, 1);
}

LttbPlan::LttbPlan(std::uint64_t n, std::uint64_t threshold)
    : n_(static_cast<std::size_t>(n)), threshold_(static_cast<std::size_t>(threshold)),
      kept_(static_cast<std::size_t>(kept_samples(n, threshold))) {
  if (threshold_ < 3 || threshold_ >= n_) return;
  const std::size_t t = threshold_;
  const double every = static_cast<double>(n_ - 2) / static_cast<double>(t - 2);
  bounds_.resize(t);
  for (std::size_t i = 0; i < t; ++i) {
    const double b = std::floor(static_cast<double>(i) * every) + 1;
    bounds_[i] = b < static_cast<double>(n_) ? static_cast<std::size_t>(b) : n_;
  }
  // Bucket i chooses among the points from bounds_[i] to bounds_[i + 1] against the mean of
  // the points from bounds_[i + 1] to bounds_[i + 2]. The x of the points are their indices:
  // their sum is exact in closed form.
  avg_x_.resize(t - 2);
  for (std::size_t i = 0; i + 2 < t; ++i) {
    const std::size_t avg_begin = bounds_[i + 1], avg_end = bounds_[i + 2];
    const double count = static_cast<double>(avg_end - avg_begin);
    avg_x_[i] = static_cast<double>(avg_begin + avg_end - 1) * count / 2 / count;
  }
}

template <std::size_t lanes> void LttbPlan::run_lanes(const float* const* scans, float* const* outs) const {
  const std::size_t t = threshold_;
  std::size_t a[lanes] = {};
  for (std::size_t k = 0; k < lanes; ++k)
    outs[k][0] = scans[k][0];
  for (std::size_t i = 0; i + 2 < t; ++i) {
    const std::size_t candidate_begin = bounds_[i], avg_begin = bounds_[i + 1], avg_end = bounds_[i + 2];
    const double count = static_cast<double>(avg_end - avg_begin);
    const double avg_x = avg_x_[i];
    double avg_y[lanes] = {};
    for (std::size_t j = avg_begin; j < avg_end; ++j)
      for (std::size_t k = 0; k < lanes; ++k)
        avg_y[k] += scans[k][j];
    double x_a[lanes], y_a[lanes], largest[lanes];
    std::size_t chosen[lanes];
    for (std::size_t k = 0; k < lanes; ++k) {
      avg_y[k] /= count;
      x_a[k] = static_cast<double>(a[k]);
      y_a[k] = scans[k][a[k]];
      largest[k] = -1;
      chosen[k] = candidate_begin;
    }
    for (std::size_t j = candidate_begin; j < avg_begin; ++j) {
      const double x_j = static_cast<double>(j);
      for (std::size_t k = 0; k < lanes; ++k) {
        const double area =
            std::abs((x_a[k] - avg_x) * (scans[k][j] - y_a[k]) - (x_a[k] - x_j) * (avg_y[k] - y_a[k])) * 0.5;
        if (area > largest[k]) { // NaN never compares greater
          largest[k] = area;
          chosen[k] = j;
        }
      }
    }
    for (std::size_t k = 0; k < lanes; ++k) {
      outs[k][i + 1] = scans[k][chosen[k]];
      a[k] = chosen[k];
    }
  }
  for (std::size_t k = 0; k < lanes; ++k)
    outs[k][t - 1] = scans[k][n_ - 1];
}

void LttbPlan::run(const float* const* scans, float* const* outs, std::size_t count) const {
  if (threshold_ == 0 || threshold_ >= n_) {
    for (std::size_t s = 0; s < count; ++s)
      std::copy(scans[s], scans[s] + n_, outs[s]);
    return;
  }
  if (threshold_ <= 2) {
    for (std::size_t s = 0; s < count; ++s) {
      outs[s][0] = scans[s][0];
      if (threshold_ == 2) outs[s][1] = scans[s][n_ - 1];
    }
    return;
  }
  constexpr std::size_t side_by_side = 4;
  std::size_t s = 0;
  for (; s + side_by_side <= count; s += side_by_side)
    run_lanes<side_by_side>(scans + s, outs + s);
  for (; s < count; ++s)
    run_lanes<1>(scans + s, outs + s);
}

} // namespace kv::results
