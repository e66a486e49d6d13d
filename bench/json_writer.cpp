// Writing a long view reply: 1,000,000 [x, sample index, value] rows, our writer against
// nlohmann-json's dump of the same list; and a 3 MB side view, as its text and as the numbers
// that the page takes instead through its extension, both from the stored view as the
// dispatcher answers. Bytes per second are JSON text produced, or numbers written.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "app/replies.h"
#include "base/json_writer.h"
#include "results/stored_results.h"

namespace {

kv::FloatRows make_points() {
  kv::FloatRows points{3, {}};
  points.values.reserve(3'000'000);
  for (int i = 0; i < 1'000'000; ++i) {
    const float x = static_cast<float>(i / 2000 - 250);
    const float sample = static_cast<float>(i % 2000);
    const float value = 0.8f * std::sin(0.01f * static_cast<float>(i)) * std::exp(-0.0001f * sample);
    points.values.insert(points.values.end(), {x, sample, value});
  }
  return points;
}

const kv::FloatRows& points() {
  static const auto p = make_points();
  return p;
}

void BM_OurRowsOfThree(benchmark::State& state) {
  const auto& p = points();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = kv::json_float_rows(p);
    bytes += text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_OurRowsOfThree)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NlohmannDump(benchmark::State& state) {
  nlohmann::json list = nlohmann::json::array();
  const auto& values = points().values;
  for (std::size_t i = 0; i < values.size(); i += 3)
    list.push_back({values[i], values[i + 1], values[i + 2]});
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = list.dump();
    bytes += text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);

// The side view the reply benchmark asks for: 101 positions of 1,200 samples, its A-scans in
// one buffer as a load keeps them.
const kv::SectionView& side_view() {
  static const kv::SectionView view = [] {
    constexpr std::size_t positions = 101, samples = 1200;
    std::shared_ptr<float[]> buffer(new float[positions * samples]);
    for (std::size_t i = 0; i < positions * samples; ++i)
      buffer[i] =
          std::sin(0.05f * static_cast<float>(i)) * std::exp(-static_cast<float>(i % samples) / 700.0f);
    kv::SectionView v;
    for (std::size_t x = 0; x < positions; ++x)
      v.append(static_cast<float>(x), kv::SignalView(buffer, buffer.get() + x * samples, samples));
    return v;
  }();
  return view;
}

// The reply as text, for a page that cannot take shared replies: the view's rows and their text.
void BM_SideViewReply(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = kv::json_float_rows(kv::section_view_rows(side_view()));
    bytes += text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_SideViewReply)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same reply as rows, read back into numbers as the channel writes them into the page's
// memory file.
void BM_SideViewNumbers(benchmark::State& state) {
  std::size_t bytes = 0;
  std::vector<double> out;
  for (auto _ : state) {
    const kv::FloatRows rows = kv::section_view_rows(side_view());
    out.resize(rows.values.size());
    kv::json_floats_read_back(rows.values, out.data());
    bytes += out.size() * sizeof(double);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_SideViewNumbers)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
