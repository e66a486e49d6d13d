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
  const std::size_t n = samples.size();
  if (threshold == 0 || threshold >= n) {
    std::copy(samples.begin(), samples.end(), out);
    return;
  }
  if (threshold == 1) {
    out[0] = samples.front();
    return;
  }
  if (threshold == 2) {
    out[0] = samples.front();
    out[1] = samples.back();
    return;
  }

  const std::size_t t = static_cast<std::size_t>(threshold);
  const double every = static_cast<double>(n - 2) / static_cast<double>(t - 2);
  const auto bound = [&](std::size_t i) {
    const double b = std::floor(static_cast<double>(i) * every) + 1;
    return b < static_cast<double>(n) ? static_cast<std::size_t>(b) : n;
  };

  // Bucket i chooses among the points from bound(i) to bound(i + 1) against the mean of the
  // points from bound(i + 1) to bound(i + 2); each bound is computed once.
  std::size_t a = 0;
  std::size_t candidate_begin = bound(0), avg_begin = bound(1);
  *out++ = samples[0];
  for (std::size_t i = 0; i + 2 < t; ++i) {
    const std::size_t avg_end = bound(i + 2);
    const std::size_t candidate_end = avg_begin;
    // The x of the points are their indices: their sum is exact in closed form.
    const double count = static_cast<double>(avg_end - avg_begin);
    const double avg_x = static_cast<double>(avg_begin + avg_end - 1) * count / 2 / count;
    double avg_y = 0;
    for (std::size_t j = avg_begin; j < avg_end; ++j)
      avg_y += samples[j];
    avg_y /= count;

    const double x_a = static_cast<double>(a);
    const double y_a = samples[a];
    double largest = -1;
    std::size_t chosen = candidate_begin;
    for (std::size_t j = candidate_begin; j < candidate_end; ++j) {
      const double area =
          std::abs((x_a - avg_x) * (samples[j] - y_a) - (x_a - static_cast<double>(j)) * (avg_y - y_a)) * 0.5;
      if (area > largest) { // NaN never compares greater
        largest = area;
        chosen = j;
      }
    }
    *out++ = samples[chosen];
    a = chosen;
    candidate_begin = candidate_end;
    avg_begin = avg_end;
  }
  *out = samples[n - 1];
}

} // namespace kv::results
