// A first "results_load" in a fresh process against reading the same three files into fresh
// memory in a fresh process, for grids of 101 x 101 and 301 x 301 positions with 2,000 samples
// per A-scan (about 82 MB and 725 MB of A-scan data), at downsampling factors 1 and 4. Both
// read on every core.
//
// Every iteration forks: the child times its own work and reports it with its peak resident
// memory, so baseline and load both start from a process that has not touched the memory
// before. The files are written once and read from the page cache by both. At the end the
// ratios of the medians are printed (load over read; peak memory over the A-scan file). The
// rounds of every case are run in one shuffled order.
//
// The in-program case loads as the program does, again and again in one long-lived process:
// each child first does other work (heap traffic, a load of another run), loads the run once,
// and then times three more loads of it, with the peak resident memory of those reloads
// (counted from the end of the first load). Its ratios are against the fresh-process load.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <type_traits>
#include <unistd.h>
#include <vector>

#include "base/huge_pages.h"
#include "base/workers.h"
#include "results/results_load.h"
#include "results/stored_results.h"

namespace {

constexpr int samples = 2000;

void write_floats(const std::string& file, const std::vector<float>& values) {
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(values.data()),
             static_cast<std::streamsize>(values.size() * sizeof(float)));
}

std::string report(int grid) {
  const std::string end = std::to_string(grid - 1) + ".0";
  return "The component's compressional and shear wavespeeds are: 5900.0 3200.0\r\n"
         "SV type with beam angle: 45.0\r\n"
         "Rectangular probe with sides in x and y dirs: 10.0 10.0\r\n"
         "Defect is a side-drilled hole with diameter: 1.5\r\n"
         "The x- and y- coordinates of the defect centre are: 50.0 50.0\r\n"
         "The depth to the centre of the defect is: 15.0\r\n"
         "Scan along x axis, start, end and increment\r\n"
         "  in mm (0 is above the defect): 0.0 " +
         end +
         " 1.0\r\n"
         "Scan along y axis, start, end and increment\r\n"
         "  in mm (0 is above the defect): 0.0 " +
         end +
         " 1.0\r\n"
         "Frequency and bandwidth: 2.0 0.5\r\n"
         "The number of frequencies used are: 64\r\n"
         "The time start, end, and increment: 10.0 30.0 0.01\r\n"
         "The accuracy index is: 3\r\n";
}

// A run folder of `grid` by `grid` positions under the temporary folder, written once per run
// of the program and removed at its end.
const std::string& run_folder(int grid) {
  static std::map<int, std::string> folders;
  auto found = folders.find(grid);
  if (found != folders.end()) return found->second;
  std::string pattern = (std::filesystem::temp_directory_path() / "kelvara-bench-XXXXXX").string();
  if (!mkdtemp(pattern.data())) std::abort();
  std::ofstream(pattern + "/utPelmin.txt", std::ios::binary) << report(grid);
  std::vector<float> cscan(10 + static_cast<std::size_t>(grid) * grid, 0.0f);
  cscan[0] = static_cast<float>(grid);
  cscan[2] = samples;
  cscan[7] = 1;
  write_floats(pattern + "/utPelmin-C.dat", cscan);
  std::ofstream ascan(pattern + "/utPelmin-A.dat", std::ios::binary);
  std::vector<float> scan(samples);
  for (int position = 0; position < grid * grid; ++position) {
    for (int j = 0; j < samples; ++j)
      scan[static_cast<std::size_t>(j)] =
          std::sin(static_cast<float>(j) * 0.05f + static_cast<float>(position % 97) * 0.1f) *
          std::exp(-static_cast<float>(j) / 800.0f);
    ascan.write(reinterpret_cast<const char*>(scan.data()), samples * sizeof(float));
  }
  if (folders.empty())
    std::atexit([] {
      for (const auto& [g, folder] : folders)
        std::filesystem::remove_all(folder);
    });
  return folders[grid] = pattern;
}

double ascan_mb(int grid) {
  return static_cast<double>(grid) * grid * samples * sizeof(float) / 1e6;
}

struct ChildResult {
  double seconds = -1;
  double peak_mb = 0;
};

// Runs `work` in a forked child; the child times it and reports its peak resident memory.
// A `work` that answers a ChildResult times itself (seconds below 0: it failed).
template <typename Work> ChildResult in_fresh_process(Work work) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    ChildResult r;
    if constexpr (std::is_same_v<decltype(work()), ChildResult>) {
      r = work();
    } else {
      const auto start = std::chrono::steady_clock::now();
      const bool ok = work();
      r.seconds = ok ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() : -1;
      rusage usage{};
      getrusage(RUSAGE_SELF, &usage);
      r.peak_mb = static_cast<double>(usage.ru_maxrss) * 1024.0 / 1e6;
    }
    if (write(fds[1], &r, sizeof r) != sizeof r) _exit(2);
    _exit(0);
  }
  close(fds[1]);
  ChildResult r;
  if (read(fds[0], &r, sizeof r) != sizeof r) r.seconds = -1;
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return r;
}

void report_iteration(benchmark::State& state, const ChildResult& r, int grid) {
  if (r.seconds < 0) {
    state.SkipWithError("the child failed");
    return;
  }
  state.SetIterationTime(r.seconds);
  state.counters["peak_MB"] += r.peak_mb;
  state.counters["ascan_MB"] = ascan_mb(grid);
}

// The floor: each file read into fresh memory of the kind the load uses, the A-scan file on
// all cores in pieces of the size the load reads (the load reads on all cores too, so one
// thread would flatter it).
constexpr std::size_t read_piece_bytes = std::size_t{4} << 20;

bool read_whole_file(const std::string& file) {
  const int fd = open(file.c_str(), O_RDONLY);
  if (fd < 0) return false;
  struct stat info {};
  fstat(fd, &info);
  const auto size = static_cast<std::size_t>(info.st_size);
  // Kept, as the load keeps its data, and in memory of the kind the load reads into.
  auto* kept =
      new std::shared_ptr<float[]>(kv::filled_once_buffer((size + sizeof(float) - 1) / sizeof(float)));
  char* buffer = reinterpret_cast<char*>(kept->get());
  std::atomic<bool> short_read{false};
  kv::parallel_for((size + read_piece_bytes - 1) / read_piece_bytes, 1, kv::core_count(),
                   [&](std::size_t begin, std::size_t end) {
                     for (std::size_t piece = begin; piece < end; ++piece) {
                       const std::size_t first = piece * read_piece_bytes;
                       const std::size_t last = std::min(size, first + read_piece_bytes);
                       std::size_t got = first;
                       while (got < last) {
                         const auto n = pread(fd, buffer + got, last - got, static_cast<off_t>(got));
                         if (n <= 0) {
                           short_read = true;
                           return;
                         }
                         got += static_cast<std::size_t>(n);
                       }
                     }
                   });
  close(fd);
  benchmark::DoNotOptimize(buffer);
  return !short_read;
}

void BM_ReadFiles(benchmark::State& state) {
  const int grid = static_cast<int>(state.range(0));
  const std::string folder = run_folder(grid);
  state.counters["peak_MB"] = benchmark::Counter(0, benchmark::Counter::kAvgIterations);
  for (auto _ : state) {
    report_iteration(state, in_fresh_process([&] {
                       for (const char* name : {"/utPelmin.txt", "/utPelmin-C.dat", "/utPelmin-A.dat"})
                         if (!read_whole_file(folder + name)) return false;
                       return true;
                     }),
                     grid);
  }
}

// The run folder as a page sends it from a project file: with "\\" between the names.
std::string windows_path(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

void BM_ResultsLoad(benchmark::State& state) {
  const int grid = static_cast<int>(state.range(0));
  const auto factor = static_cast<std::uint64_t>(state.range(1));
  const std::string path = windows_path(run_folder(grid));
  state.counters["peak_MB"] = benchmark::Counter(0, benchmark::Counter::kAvgIterations);
  for (auto _ : state) {
    report_iteration(state, in_fresh_process([&] {
                       auto* results = new kv::results::StoredResults; // kept: the child ends without freeing
                       return kv::results::results_load(*results, path, factor).ok();
                     }),
                     grid);
  }
}

// The peak resident memory of this process since the last reset, in MB.
double peak_since_reset_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) * 1024.0 / 1e6;
  return 0;
}
void reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
}

// Work a long-lived process has done before the loads: many small and some large blocks taken
// and given back, and a load of another run that the later ones replace.
bool other_work(const std::string& other_run) {
  std::vector<std::unique_ptr<char[]>> blocks;
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 20000; ++i) {
      blocks.emplace_back(new char[64 + static_cast<std::size_t>(i % 50) * 32]);
      blocks.back()[0] = static_cast<char>(i);
    }
    for (int i = 0; i < 8; ++i) {
      const std::size_t size = (std::size_t{4} << 20) + static_cast<std::size_t>(i) * 4096;
      blocks.emplace_back(new char[size]);
      std::fill_n(blocks.back().get(), size, static_cast<char>(i));
    }
    for (std::size_t i = 0; i < blocks.size(); i += 2)
      blocks[i].reset();
    benchmark::DoNotOptimize(blocks.data());
  }
  blocks.clear();
  kv::results::StoredResults scratch;
  return kv::results::results_load(scratch, other_run, 1).ok();
}

void BM_ResultsLoadInProgram(benchmark::State& state) {
  const int grid = static_cast<int>(state.range(0));
  const auto factor = static_cast<std::uint64_t>(state.range(1));
  const std::string path = windows_path(run_folder(grid));
  const std::string other = windows_path(run_folder(grid == 101 ? 301 : 101));
  constexpr int reloads = 3;
  state.counters["peak_MB"] = benchmark::Counter(0, benchmark::Counter::kAvgIterations);
  for (auto _ : state) {
    ChildResult r = in_fresh_process([&] {
      ChildResult timed;
      auto* results = new kv::results::StoredResults; // kept: the child ends without freeing
      if (!other_work(other) || !kv::results::results_load(*results, path, factor).ok()) return timed;
      reset_peak();
      double total = 0;
      for (int i = 0; i < reloads; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!kv::results::results_load(*results, path, factor).ok()) return timed;
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      }
      timed.seconds = total / reloads;
      timed.peak_mb = peak_since_reset_mb();
      return timed;
    });
    report_iteration(state, r, grid);
  }
}

// Every case is timed by its child, one iteration a round, fifteen rounds, their aggregates
// reported.
void timed_by_child(benchmark::internal::Benchmark* b) {
  b->UseManualTime()
      ->Unit(benchmark::kMillisecond)
      ->Iterations(1)
      ->Repetitions(15)
      ->ReportAggregatesOnly(true);
}
// The loads: both grids, every sample kept and every fourth.
void load_cases(benchmark::internal::Benchmark* b) {
  b->Args({101, 1})->Args({101, 4})->Args({301, 1})->Args({301, 4});
  timed_by_child(b);
}

BENCHMARK(BM_ReadFiles)->Arg(101)->Arg(301)->Apply(timed_by_child);
BENCHMARK(BM_ResultsLoad)->Apply(load_cases);
BENCHMARK(BM_ResultsLoadInProgram)->Apply(load_cases);

// Prints the usual table and keeps the medians for the ratios.
class MedianReporter : public benchmark::ConsoleReporter {
public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& run : runs) {
      if (run.aggregate_name != "median") continue;
      const auto peak = run.counters.find("peak_MB");
      medians[run.run_name.function_name + "/" + run.run_name.args] = {
          run.GetAdjustedRealTime(), peak == run.counters.end() ? 0.0 : peak->second.value};
    }
  }
  struct Median {
    double time, peak_mb;
  };
  std::map<std::string, Median> medians;
};

} // namespace

int main(int argc, char** argv) {
  // The rounds of all cases are shuffled together, so that a slow spell of the machine falls
  // on floor and load alike.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave.data());
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nratios of medians (15 fresh processes each, in random order):\n");
  for (int grid : {101, 301}) {
    const auto read = reporter.medians.find("BM_ReadFiles/" + std::to_string(grid));
    if (read == reporter.medians.end()) continue;
    for (int factor : {1, 4}) {
      const auto load =
          reporter.medians.find("BM_ResultsLoad/" + std::to_string(grid) + "/" + std::to_string(factor));
      if (load == reporter.medians.end()) continue;
      std::printf("%d x %d, downsample %d: load / read %.2f; peak memory %.0f MB, %.2f times the A-scan file "
                  "(read alone: %.2f)\n",
                  grid, grid, factor, load->second.time / read->second.time, load->second.peak_mb,
                  load->second.peak_mb / ascan_mb(grid), read->second.peak_mb / ascan_mb(grid));
      const auto again = reporter.medians.find("BM_ResultsLoadInProgram/" + std::to_string(grid) + "/" +
                                               std::to_string(factor));
      if (again == reporter.medians.end()) continue;
      std::printf("  in one long-lived process: reload / fresh-process load %.2f, reload / read %.2f; reload "
                  "peak %.0f MB, %.2f times the A-scan file\n",
                  again->second.time / load->second.time, again->second.time / read->second.time,
                  again->second.peak_mb, again->second.peak_mb / ascan_mb(grid));
    }
  }
  benchmark::Shutdown();
  return 0;
}
