// Wall time of one engine run over a 101 x 101 grid with 2,000 samples per A-scan, the size a
// parametric sweep runs many times. Target: within 2 s on one core. The CPU column is the
// benchmark's own process, which only waits; "engine CPU s" is the engine's own, per run.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Uses the folder in KELVARA_ENGINE_DIR when it is set; otherwise the engine is found from this
// executable's own path.
fs::path engine() {
  if (const char* dir = std::getenv("KELVARA_ENGINE_DIR")) return fs::path(dir) / "Quorsix";
  // Benchmarks are built one folder below the build root, beside binaries/.
  return fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "binaries" / "Quorsix";
}

// Written as "quordat" in the run folder. X and Y each run from -50 to 50 in steps of 1, giving
// 101 positions; the time window from 10 to 49.98 in steps of 0.02 gives 2,000 samples.
const char* const kInput = "Pelmin\n"
                           " 1   Mode\n"
                           " 11   UT Technique (LSTY)\n"
                           " -50 , 50 , 1   X Start, X End, X Increment (XS, XE, XI)\n"
                           " -50 , 50 , 1   Y Start, Y End, Y Increment (YS, YE, YI)\n"
                           " 5.9 , 3.23   Longitudinal Wavespeed & Transversal Wavespeed (CP, CS)\n"
                           " -1   Spectrum (NFR)\n"
                           " 2 , 1   Frequency & Bandwidth (FREQ, BANDW)\n"
                           " 2   Time Window Type (LTTY)\n"
                           " 10 , 49.98 , 0.02   Time Window: Start, End, and Increment (TS, TE, TI)\n"
                           " 2 , 0 , 0   Focus, Suppression and Coupling (IMODE, INSTY, COUP)\n"
                           " 45 , 180   Probe Angle and Skew (PGA, PSI)\n"
                           " 1 , 9.5 , 9.5   Probe Type, Length in X, and Y Direction (ISHA, PA, PB)\n"
                           " 8 , 30   Defect Type and Centre Depth (LDTY, DZ)\n"
                           " 3   Defect Diameter (DA)\n"
                           " 0   Calibration Type (LCTY)\n"
                           " 1   Accuracy Index (IACC)\n"
                           " 0 , 0   X/Y Position of the Defect (XDEF, YDEF)\n"
                           " No Weld Specified\n";

void EngineRun101x101x2000(benchmark::State& state) {
  const fs::path program = engine();
  // Named after this process's id, so two benchmark processes running at once do not share a
  // folder.
  const fs::path folder = fs::temp_directory_path() / ("kelvara-bench-engine-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  std::ofstream(folder / "quordat") << kInput;
  double engine_cpu = 0;
  for (auto _ : state) {
    // The child changes into the run folder and runs the engine with no arguments, exiting 126 if
    // it cannot change folder and 127 if the engine cannot be started.
    pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(folder.c_str()) != 0) ::_exit(126);
      ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    // Adds the child's user and system CPU time in seconds: 1 s and 500,000 µs give 1.5.
    engine_cpu += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    // A crash by signal or a nonzero exit ends the benchmark with an error.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the engine failed");
      break;
    }
  }
  // kAvgIterations divides the sum by the iteration count: five runs totalling 9 s show 1.8.
  state.counters["engine CPU s"] = benchmark::Counter(engine_cpu, benchmark::Counter::kAvgIterations);
  std::error_code ec;
  // The error_code form keeps a missing output file from throwing; the counter is then left out.
  auto bytes = fs::file_size(folder / "utPelmin-A.dat", ec);
  if (!ec) state.counters["A-scan bytes"] = static_cast<double>(bytes);
  fs::remove_all(folder, ec);
}
BENCHMARK(EngineRun101x101x2000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

BENCHMARK_MAIN();
