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

// The buckets of downsampling `n` samples to `threshold`: the same for every A-scan of a load,
// so they are worked out once, and each A-scan pays only for its own samples.
class LttbPlan {
public:
  LttbPlan(std::uint64_t n, std::uint64_t threshold);
  std::uint64_t kept() const { return kept_; }
  // The doubles of room that one thread's run needs for its work, whatever the count.
  std::size_t work_room() const;
  // Downsamples `count` A-scans of n samples each, scans[i] into outs[i] (room for kept()
  // values each), as downsample_lttb_into would one by one, working in `room` (work_room()
  // doubles): a load takes every thread's room before its threads start, since threads that
  // take memory while others fault in theirs wait for each other. Several go through the
  // buckets side by side: the choice in one bucket waits for the one before it, and the
  // A-scans' chains of choices are independent.
  void run(const float* const* scans, float* const* outs, std::size_t count, double* room) const;

private:
  // `count` A-scans side by side in `lanes` (four or eight) lanes, count at most lanes.
  void run_lanes(const float* const* scans, float* const* outs, std::size_t count, std::size_t lanes,
                 double* room) const;
  std::size_t n_, threshold_, kept_;
  std::vector<std::size_t> bounds_; // bucket i's candidates: bounds_[i] to bounds_[i + 1]
  std::vector<double> avg_x_;       // the mean x of bucket i's averaging range
};

} // namespace kv::results
