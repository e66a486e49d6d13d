// What a huge report costs: "results_load" of a run folder whose report has grown to 64 MB
// (a real report holds a few kilobytes; the loader refuses one past its bound), a report of
// 16 MB (the bound: read and searched in full, three times), and the UTF-8 check over 64 MB
// of report text on its own, in bytes per second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "base/text.h"
#include "results/report/report_parser.h"
#include "results/results_load.h"
#include "results/stored_results.h"

namespace {

// A report-like text: lines of the engine's report, over and over, to `bytes`.
std::string report_text(std::size_t bytes) {
  const std::string line =
      "The component's compressional and shear wavespeeds are:  5900.0  3200.0 \xc2\xb5s\r\n";
  std::string text;
  text.reserve(bytes);
  while (text.size() + line.size() <= bytes)
    text += line;
  text.append(bytes - text.size(), ' ');
  return text;
}

std::filesystem::path run_folder(std::size_t bytes) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("kelvara-report-bench-" + std::to_string(::getpid()) + "-" + std::to_string(bytes));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "utPelmin.txt", std::ios::binary) << report_text(bytes);
  return folder;
}

void BM_LoadHugeReport(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0)) << 20;
  const auto folder = run_folder(bytes);
  kv::results::StoredResults store;
  std::string error;
  for (auto _ : state) {
    auto loaded = kv::results::results_load(store, folder.string(), 1);
    error = loaded.ok() ? "loaded" : loaded.error();
    benchmark::DoNotOptimize(error);
  }
  state.SetLabel(error.substr(0, 100));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LoadHugeReport)->Arg(64)->Arg(16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Utf8Check(benchmark::State& state) {
  const std::string text = report_text(64u << 20);
  for (auto _ : state)
    benchmark::DoNotOptimize(kv::is_utf8(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Utf8Check)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
