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
template <typename Work> ChildResult in_fresh_process(Work work) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const auto start = std::chrono::steady_clock::now();
    const bool ok = work();
    ChildResult r;
    r.seconds = ok ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() : -1;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    r.peak_mb = static_cast<double>(usage.ru_maxrss) * 1024.0 / 1e6;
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

void BM_ResultsLoad(benchmark::State& state) {
  const int grid = static_cast<int>(state.range(0));
  const auto factor = static_cast<std::uint64_t>(state.range(1));
  std::string path = run_folder(grid);
  for (char& c : path)
    if (c == '/') c = '\\';
  state.counters["peak_MB"] = benchmark::Counter(0, benchmark::Counter::kAvgIterations);
  for (auto _ : state) {
    report_iteration(state, in_fresh_process([&] {
                       auto* results = new kv::results::StoredResults; // kept: the child ends without freeing
                       return kv::results::results_load(*results, path, factor).ok();
                     }),
                     grid);
  }
}

BENCHMARK(BM_ReadFiles)
    ->Arg(101)
    ->Arg(301)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_ResultsLoad)
    ->Args({101, 1})
    ->Args({101, 4})
    ->Args({301, 1})
    ->Args({301, 4})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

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
    }
  }
  benchmark::Shutdown();
  return 0;
}
