// Writing a long view reply: 1,000,000 [x, sample index, value] triples, our writer against
// nlohmann-json's dump of the same list; and a 3 MB side view, as its text and as the numbers
// that the page takes instead through its extension. Bytes per second are JSON text produced,
// or numbers written.
#include <benchmark/benchmark.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

#include "app/replies.h"
#include "base/json_writer.h"
#include "results/stored_results.h"

namespace {

std::vector<kv::ViewPoint> make_points() {
  std::vector<kv::ViewPoint> points;
  points.reserve(1'000'000);
  for (int i = 0; i < 1'000'000; ++i) {
    const float x = static_cast<float>(i / 2000 - 250);
    const float sample = static_cast<float>(i % 2000);
    const float value = 0.8f * std::sin(0.01f * static_cast<float>(i)) * std::exp(-0.0001f * sample);
    points.push_back({x, sample, value});
  }
  return points;
}

const std::vector<kv::ViewPoint>& points() {
  static const auto p = make_points();
  return p;
}

void BM_OurTripleList(benchmark::State& state) {
  const auto& p = points();
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = kv::json_triple_list(std::span<const kv::ViewPoint>(p));
    bytes += text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_OurTripleList)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NlohmannDump(benchmark::State& state) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [x, s, v] : points())
    list.push_back({x, s, v});
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = list.dump();
    bytes += text.size();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);

// The reply of the side view the reply benchmark asks for: 101 positions of 1,200 samples.
const kv::SectionView& side_view() {
  static const kv::SectionView view = [] {
    kv::SectionView v;
    for (int x = 0; x < 101; ++x) {
      std::vector<float> scan(1200);
      for (int k = 0; k < 1200; ++k)
        scan[static_cast<std::size_t>(k)] =
            std::sin(0.05f * static_cast<float>(x * 1200 + k)) * std::exp(-static_cast<float>(k) / 700.0f);
      v.append(static_cast<float>(x), kv::SignalView(scan));
    }
    return v;
  }();
  return view;
}

void BM_SideViewReply(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = kv::section_view_json(side_view());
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
