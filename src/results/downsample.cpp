#include "results/downsample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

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

namespace {

// Four A-scans side by side, one in each lane: every lane does exactly the arithmetic of one
// A-scan on its own, in the same order, so the choices are the same bit for bit.
using Lanes = double __attribute__((vector_size(32)));
using LaneMask = std::int64_t __attribute__((vector_size(32)));
constexpr std::size_t lane_count = 4;

// The buckets of one plan over `groups` times four A-scans, their samples first set side by
// side in `samples` (sample j of lane k of group g at samples[j * groups + g][k]). The groups
// go through each bucket together: a bucket's choice waits for the one before it, and the
// groups' chains of choices are independent. Where the machine has them, wider registers take
// four lanes in one instruction; no fused multiply-add is used, so each product is rounded as
// in the plain expression.
template <std::size_t groups>
__attribute__((always_inline)) inline void
side_by_side(const float* const* scans, Lanes* samples, std::size_t n, std::size_t t,
             const std::size_t* bounds, const double* avg_xs, double* chosen_out) {
  for (std::size_t j = 0; j < n; ++j)
    for (std::size_t g = 0; g < groups; ++g) {
      const float* const* four = scans + g * lane_count;
      samples[j * groups + g] = Lanes{four[0][j], four[1][j], four[2][j], four[3][j]};
    }
  constexpr std::int64_t no_sign_bit = std::numeric_limits<std::int64_t>::max();
  const LaneMask no_sign = {no_sign_bit, no_sign_bit, no_sign_bit, no_sign_bit};
  Lanes x_a[groups], y_a[groups];
  for (std::size_t g = 0; g < groups; ++g) {
    x_a[g] = Lanes{0, 0, 0, 0};
    y_a[g] = samples[g];
  }
  for (std::size_t i = 0; i + 2 < t; ++i) {
    const std::size_t candidate_begin = bounds[i], avg_begin = bounds[i + 1], avg_end = bounds[i + 2];
    const double count = static_cast<double>(avg_end - avg_begin);
    const double avg_x = avg_xs[i];
    Lanes avg_y[groups], largest[groups], chosen[groups], chosen_y[groups];
    for (std::size_t g = 0; g < groups; ++g) {
      avg_y[g] = Lanes{0, 0, 0, 0};
      largest[g] = Lanes{-1, -1, -1, -1};
      const double first = static_cast<double>(candidate_begin);
      chosen[g] = Lanes{first, first, first, first};
      chosen_y[g] = samples[candidate_begin * groups + g];
    }
    for (std::size_t j = avg_begin; j < avg_end; ++j)
      for (std::size_t g = 0; g < groups; ++g)
        avg_y[g] += samples[j * groups + g];
    for (std::size_t g = 0; g < groups; ++g)
      avg_y[g] /= count;
    for (std::size_t j = candidate_begin; j < avg_begin; ++j) {
      const double x_j = static_cast<double>(j);
      for (std::size_t g = 0; g < groups; ++g) {
        const Lanes y_j = samples[j * groups + g];
        const Lanes signed_area = (x_a[g] - avg_x) * (y_j - y_a[g]) - (x_a[g] - x_j) * (avg_y[g] - y_a[g]);
        // The sign bit cleared, as fabs does.
        const Lanes area = reinterpret_cast<Lanes>(reinterpret_cast<LaneMask>(signed_area) & no_sign) * 0.5;
        const LaneMask wins = area > largest[g]; // NaN never compares greater
        largest[g] = wins ? area : largest[g];
        chosen[g] = wins ? Lanes{x_j, x_j, x_j, x_j} : chosen[g];
        chosen_y[g] = wins ? y_j : chosen_y[g];
      }
    }
    for (std::size_t g = 0; g < groups; ++g) {
      x_a[g] = chosen[g];
      y_a[g] = chosen_y[g];
      std::memcpy(chosen_out + (i * groups + g) * lane_count, &chosen[g], sizeof(Lanes));
    }
  }
}

__attribute__((target_clones("avx2", "default"))) void
eight_side_by_side(const float* const* scans, Lanes* samples, std::size_t n, std::size_t t,
                   const std::size_t* bounds, const double* avg_xs, double* chosen_out) {
  side_by_side<2>(scans, samples, n, t, bounds, avg_xs, chosen_out);
}

__attribute__((target_clones("avx2", "default"))) void
four_side_by_side(const float* const* scans, Lanes* samples, std::size_t n, std::size_t t,
                  const std::size_t* bounds, const double* avg_xs, double* chosen_out) {
  side_by_side<1>(scans, samples, n, t, bounds, avg_xs, chosen_out);
}

} // namespace

template <std::size_t lanes> void LttbPlan::run_lanes(const float* const* scans, float* const* outs) const {
  const std::size_t t = threshold_;
  if constexpr (lanes % lane_count == 0) {
    constexpr std::size_t groups = lanes / lane_count;
    // Plain doubles, aligned by hand to the lanes' width: a vector of the lane type itself
    // would not keep that alignment.
    thread_local std::vector<double> room;
    thread_local std::vector<double> chosen;
    room.resize(n_ * lanes + lane_count);
    chosen.resize((t - 2) * lanes);
    void* start = room.data();
    std::size_t space = room.size() * sizeof(double);
    auto* samples = static_cast<Lanes*>(std::align(sizeof(Lanes), n_ * groups * sizeof(Lanes), start, space));
    (groups == 2 ? eight_side_by_side : four_side_by_side)(scans, samples, n_, t, bounds_.data(),
                                                           avg_x_.data(), chosen.data());
    for (std::size_t k = 0; k < lanes; ++k) {
      float* out = outs[k];
      const float* scan = scans[k];
      out[0] = scan[0];
      for (std::size_t i = 0; i + 2 < t; ++i)
        out[i + 1] = scan[static_cast<std::size_t>(chosen[i * lanes + k])];
      out[t - 1] = scan[n_ - 1];
    }
    return;
  }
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
  std::size_t s = 0;
  for (; s + 2 * lane_count <= count; s += 2 * lane_count)
    run_lanes<2 * lane_count>(scans + s, outs + s);
  for (; s + lane_count <= count; s += lane_count)
    run_lanes<lane_count>(scans + s, outs + s);
  for (; s < count; ++s)
    run_lanes<1>(scans + s, outs + s);
}

} // namespace kv::results
