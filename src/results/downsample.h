#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace kv::results {

// The number of samples that downsampling `n` samples to `threshold` keeps: all of them when
// the threshold is 0 or not below n, else the threshold.
std::uint64_t kept_samples(std::uint64_t n, std::uint64_t threshold);

// Largest-triangle-three-buckets on the points (j, samples[j]): keeps the first and the last
// sample and, from each of threshold - 2 buckets, the one that spans the largest triangle with
// the point kept before it and the average of the next bucket. Ties go to the first candidate
// and a NaN area never wins. A threshold of 0 or not below the number of samples keeps all of
// them; a threshold of 1 with more than one sample is refused by the loader before this runs,
// and keeps the first sample here.
std::vector<float> downsample_lttb(std::span<const float> samples, std::uint64_t threshold);
// The same into `out`, which has room for kept_samples(samples.size(), threshold) values.
void downsample_lttb_into(std::span<const float> samples, std::uint64_t threshold, float* out);

} // namespace kv::results
