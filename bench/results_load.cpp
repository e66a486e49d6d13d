// Time of one "results_load" of a 101 x 101 grid with 2,000 samples per A-scan (about 82 MB of
// A-scan data), at downsampling factors 1 and 4, against reading the same three files into
// memory with one read each. Peak memory is reported as the process's largest resident size.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "results/results_store.h"
#include "results/results_load.h"

namespace {

constexpr int grid = 101;
constexpr int samples = 2000;

void write_floats(const std::string& file, const std::vector<float>& values) {
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(values.data()),
             static_cast<std::streamsize>(values.size() * sizeof(float)));
}

// A folder that is removed with everything in it when the program ends.
struct TemporaryFolder {
  std::string path;
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// A run folder under the temporary folder, written once for the whole run and removed at
// exit (the folder's own destructor: an exit handler would run after the name is gone).
const std::string& run_folder() {
  static const TemporaryFolder folder{[] {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvara-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    std::ofstream(pattern + "/utPelmin.txt", std::ios::binary)
        << "The component's compressional and shear wavespeeds are: 5900.0 3200.0\r\n"
           "SV type with beam angle: 45.0\r\n"
           "Rectangular probe with sides in x and y dirs: 10.0 10.0\r\n"
           "Defect is a side-drilled hole with diameter: 1.5\r\n"
           "The x- and y- coordinates of the defect centre are: 50.0 50.0\r\n"
           "The depth to the centre of the defect is: 15.0\r\n"
           "Scan along x axis, start, end and increment\r\n"
           "  in mm (0 is above the defect): 0.0 100.0 1.0\r\n"
           "Scan along y axis, start, end and increment\r\n"
           "  in mm (0 is above the defect): 0.0 100.0 1.0\r\n"
           "Frequency and bandwidth: 2.0 0.5\r\n"
           "The number of frequencies used are: 64\r\n"
           "The time start, end, and increment: 10.0 30.0 0.01\r\n"
           "The accuracy index is: 3\r\n";
    std::vector<float> cscan(10 + grid * grid, 0.0f);
    cscan[0] = grid;
    cscan[2] = samples;
    cscan[7] = 1;
    std::vector<float> ascan(static_cast<std::size_t>(grid) * grid * samples);
    for (std::size_t i = 0; i < ascan.size(); ++i)
      ascan[i] = std::sin(static_cast<float>(i % samples) * 0.05f);
    write_floats(pattern + "/utPelmin-C.dat", cscan);
    write_floats(pattern + "/utPelmin-A.dat", ascan);
    return pattern;
  }()};
  return folder.path;
}

std::string page_path() {
  std::string text = run_folder();
  for (char& c : text)
    if (c == '/') c = '\\';
  return text;
}

double peak_rss_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The floor: each file read into memory with one read.
void BM_ReadFilesOnce(benchmark::State& state) {
  const std::string folder = run_folder();
  for (auto _ : state) {
    for (const char* name : {"/utPelmin.txt", "/utPelmin-C.dat", "/utPelmin-A.dat"}) {
      const int fd = open((folder + name).c_str(), O_RDONLY);
      struct stat info {};
      fstat(fd, &info);
      std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(info.st_size)]);
      benchmark::DoNotOptimize(read(fd, buffer.get(), static_cast<std::size_t>(info.st_size)));
      close(fd);
      benchmark::ClobberMemory();
    }
  }
  state.counters["peak_rss_MB"] = peak_rss_mb();
}

void BM_ResultsLoad(benchmark::State& state) {
  const std::string path = page_path();
  const auto factor = static_cast<std::uint64_t>(state.range(0));
  for (auto _ : state) {
    auto store = std::make_unique<kv::ResultsStore>();
    auto error = kv::results::results_load(*store, path, factor);
    if (error) state.SkipWithError(error->c_str());
    state.PauseTiming();
    store.reset(); // freeing the views is not part of a load
    state.ResumeTiming();
  }
  state.counters["peak_rss_MB"] = peak_rss_mb();
  state.counters["ascan_MB"] = static_cast<double>(grid) * grid * samples * sizeof(float) / (1024.0 * 1024.0);
}

BENCHMARK(BM_ReadFilesOnce)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResultsLoad)->Arg(4)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
