#include "results/downsample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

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
  const LttbPlan plan(samples.size(), threshold);
  std::vector<double> room(plan.work_room());
  plan.run(&scan, &out, 1, room.data());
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
using FourFloats = float __attribute__((vector_size(16)));
constexpr std::size_t lane_count = 4;

// Sample j of four A-scans into samples[j], lane k from scans[k]: four samples of each A-scan
// are loaded at once and turned on their side in registers, instead of sixteen loads of one.
__attribute__((always_inline)) inline void set_side_by_side(const float* const* scans, Lanes* samples,
                                                            std::size_t n) {
  const float *a = scans[0], *b = scans[1], *c = scans[2], *d = scans[3];
  std::size_t j = 0;
  for (; j + 4 <= n; j += 4) {
    FourFloats ra, rb, rc, rd;
    std::memcpy(&ra, a + j, sizeof ra);
    std::memcpy(&rb, b + j, sizeof rb);
    std::memcpy(&rc, c + j, sizeof rc);
    std::memcpy(&rd, d + j, sizeof rd);
    const FourFloats ab_low = __builtin_shufflevector(ra, rb, 0, 4, 1, 5);
    const FourFloats cd_low = __builtin_shufflevector(rc, rd, 0, 4, 1, 5);
    const FourFloats ab_high = __builtin_shufflevector(ra, rb, 2, 6, 3, 7);
    const FourFloats cd_high = __builtin_shufflevector(rc, rd, 2, 6, 3, 7);
    samples[j] = __builtin_convertvector(__builtin_shufflevector(ab_low, cd_low, 0, 1, 4, 5), Lanes);
    samples[j + 1] = __builtin_convertvector(__builtin_shufflevector(ab_low, cd_low, 2, 3, 6, 7), Lanes);
    samples[j + 2] = __builtin_convertvector(__builtin_shufflevector(ab_high, cd_high, 0, 1, 4, 5), Lanes);
    samples[j + 3] = __builtin_convertvector(__builtin_shufflevector(ab_high, cd_high, 2, 3, 6, 7), Lanes);
  }
  for (; j < n; ++j)
    samples[j] = Lanes{a[j], b[j], c[j], d[j]};
}

// One bucket of four A-scans: from the choice before it (x_a, y_a) to its own, which replaces
// it. Everything its candidates share is worked out once, and the running largest area and
// its point stay in registers.
__attribute__((always_inline)) inline void bucket(Lanes& x_a, Lanes& y_a, const Lanes* samples,
                                                  std::size_t candidate_begin, std::size_t avg_begin,
                                                  std::size_t avg_end, double avg_x, double* chosen_out) {
  constexpr std::int64_t no_sign_bit = std::numeric_limits<std::int64_t>::max();
  const LaneMask no_sign = {no_sign_bit, no_sign_bit, no_sign_bit, no_sign_bit};
  const Lanes one = {1, 1, 1, 1};
  const double count = static_cast<double>(avg_end - avg_begin);
  Lanes avg_y = {0, 0, 0, 0};
  for (std::size_t j = avg_begin; j < avg_end; ++j)
    avg_y += samples[j];
  avg_y /= count;
  // (x_a - avg_x) * (y_j - y_a) - (x_a - x_j) * (avg_y - y_a), with the first and the last
  // difference the same for every candidate.
  const Lanes from_avg_x = x_a - avg_x;
  const Lanes to_avg_y = avg_y - y_a;
  const double first = static_cast<double>(candidate_begin);
  Lanes x_j = {first, first, first, first};
  Lanes largest = {-1, -1, -1, -1};
  Lanes chosen = x_j;
  Lanes chosen_y = samples[candidate_begin];
  for (std::size_t j = candidate_begin; j < avg_begin; ++j, x_j += one) {
    const Lanes y_j = samples[j];
    const Lanes signed_area = from_avg_x * (y_j - y_a) - (x_a - x_j) * to_avg_y;
    // The sign bit cleared, as fabs does.
    const Lanes area = reinterpret_cast<Lanes>(reinterpret_cast<LaneMask>(signed_area) & no_sign) * 0.5;
    const LaneMask wins = area > largest; // NaN never compares greater
    largest = wins ? area : largest;
    chosen = wins ? x_j : chosen;
    chosen_y = wins ? y_j : chosen_y;
  }
  x_a = chosen;
  y_a = chosen_y;
  std::memcpy(chosen_out, &chosen, sizeof(Lanes));
}

// The buckets of one plan over groups of four A-scans, each group's samples first set side by
// side (group g's from samples + g * n on). A bucket's choice waits for the one before it, and
// the groups' chains of choices are independent: the groups go through each bucket one after
// the other, so that the machine works on one while another waits. Where the machine has them,
// wider registers take four lanes in one instruction; no fused multiply-add is used, so each
// product is rounded as in the plain expression.
template <std::size_t... g>
__attribute__((always_inline)) inline void
side_by_side(std::index_sequence<g...>, const float* const* scans, Lanes* samples, std::size_t n,
             std::size_t t, const std::size_t* bounds, const double* avg_xs, double* chosen_out) {
  constexpr std::size_t groups = sizeof...(g);
  (set_side_by_side(scans + g * lane_count, samples + g * n, n), ...);
  Lanes x_a[groups] = {(static_cast<void>(g), Lanes{0, 0, 0, 0})...};
  Lanes y_a[groups] = {samples[g * n]...};
  for (std::size_t i = 0; i + 2 < t; ++i)
    (bucket(x_a[g], y_a[g], samples + g * n, bounds[i], bounds[i + 1], bounds[i + 2], avg_xs[i],
            chosen_out + (i * groups + g) * lane_count),
     ...);
}

__attribute__((target_clones("avx2", "default"))) void
eight_side_by_side(const float* const* scans, Lanes* samples, std::size_t n, std::size_t t,
                   const std::size_t* bounds, const double* avg_xs, double* chosen_out) {
  side_by_side(std::make_index_sequence<2>(), scans, samples, n, t, bounds, avg_xs, chosen_out);
}

__attribute__((target_clones("avx2", "default"))) void
four_side_by_side(const float* const* scans, Lanes* samples, std::size_t n, std::size_t t,
                  const std::size_t* bounds, const double* avg_xs, double* chosen_out) {
  side_by_side(std::make_index_sequence<1>(), scans, samples, n, t, bounds, avg_xs, chosen_out);
}

} // namespace

void LttbPlan::run_lanes(const float* const* scans, float* const* outs, std::size_t count, std::size_t lanes,
                         double* room) const {
  const std::size_t t = threshold_;
  // Fewer A-scans than lanes fill the spare lanes with the last one again: each lane works on
  // its own, so a repeated A-scan changes nothing of the others, and its choices are dropped.
  const float* all[2 * lane_count];
  for (std::size_t k = 0; k < lanes; ++k)
    all[k] = scans[std::min(k, count - 1)];
  // The samples side by side, aligned by hand to the lanes' width, then the choices.
  void* start = room;
  std::size_t space = (n_ * 2 * lane_count + lane_count) * sizeof(double);
  auto* samples = static_cast<Lanes*>(std::align(sizeof(Lanes), n_ * lanes * sizeof(double), start, space));
  double* chosen = room + n_ * 2 * lane_count + lane_count;
  (lanes == 2 * lane_count ? eight_side_by_side : four_side_by_side)(all, samples, n_, t, bounds_.data(),
                                                                     avg_x_.data(), chosen);
  for (std::size_t k = 0; k < count; ++k) {
    float* out = outs[k];
    const float* scan = scans[k];
    out[0] = scan[0];
    // A chosen point's index is exact in a double: no rounding in the way back.
    for (std::size_t i = 0; i + 2 < t; ++i)
      out[i + 1] = scan[static_cast<std::int64_t>(chosen[i * lanes + k])];
    out[t - 1] = scan[n_ - 1];
  }
}

std::size_t LttbPlan::work_room() const {
  const std::size_t choices = threshold_ > 2 && threshold_ < n_ ? threshold_ - 2 : 0;
  return (n_ + choices) * 2 * lane_count + lane_count;
}

void LttbPlan::run(const float* const* scans, float* const* outs, std::size_t count, double* room) const {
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
  // Eight at a time; a rest of five to seven goes as eight and one of up to four as four.
  for (std::size_t s = 0; s < count;) {
    const std::size_t lanes = count - s > lane_count ? 2 * lane_count : lane_count;
    const std::size_t taken = std::min(lanes, count - s);
    run_lanes(scans + s, outs + s, taken, lanes, room);
    s += taken;
  }
}

} // namespace kv::results
