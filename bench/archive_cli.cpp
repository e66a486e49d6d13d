// Drives the project archive export and import from the command line, for the timing script
// bench/archive_bench.sh, and makes the project folder that the script times them on.
//   kelvara_bench_archive_cli generate <folder> <megabytes> [runs]
//   kelvara_bench_archive_cli export <archive> <root>...
//   kelvara_bench_archive_cli import <archive> <folder>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "archive/export.h"
#include "archive/import.h"

namespace fs = std::filesystem;

namespace {

// A project of `runs` runs (four by default), each with a text report and a float data file,
// as an engine leaves them: the report is repetitive text with changing numbers, the data
// damped echoes with noise.
int generate(const fs::path& folder, std::size_t megabytes, std::size_t runs) {
  const std::size_t per_run = megabytes * 1000000 / runs;
  std::mt19937 rng(42);
  std::normal_distribution<float> noise(0.0f, 0.01f);
  std::string project = "{\n    \"name\": \"Bench\",\n    \"data\": {\n        \"postprocessor\": [";
  for (std::size_t r = 1; r <= runs; ++r) {
    const std::string name = "run" + std::to_string(r);
    const fs::path dir = folder / "simulations" / "Bench" / name;
    fs::create_directories(dir / "extra");
    project += std::string(r > 1 ? "," : "") + "\n            {\"group\": \"\", \"name\": \"" + name +
               "\", \"dir\": \"simulations\\\\Bench\\\\" + name + "\"}";

    std::ofstream report(dir / "utPelmin.txt", std::ios::binary);
    std::size_t text_bytes = 0;
    for (std::size_t line = 0; text_bytes < per_run / 5; ++line) {
      char buf[160];
      const int n =
          std::snprintf(buf, sizeof buf, "Signal %zu at X = %zu Y = %zu amplitude %.6f phase %.4f\n", line,
                        line % 97, line / 97, std::sin(line * 0.01) * 3.0, std::cos(line * 0.003));
      report.write(buf, n);
      text_bytes += static_cast<std::size_t>(n);
    }
    std::ofstream data(dir / "utPelmin-A.dat", std::ios::binary);
    std::vector<float> block(1 << 16);
    std::size_t written = 0, t = 0;
    while (written < per_run - text_bytes) {
      for (auto& v : block) {
        const float phase = static_cast<float>(t % 2048);
        v = std::exp(-phase / 400.0f) * std::sin(phase * 0.2f) + noise(rng);
        ++t;
      }
      const std::size_t bytes = std::min(block.size() * sizeof(float), per_run - text_bytes - written);
      data.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(bytes));
      written += bytes;
    }
    std::ofstream(dir / "extra" / ".kvcache") << "{\"Method_Mesh_Size\":\"0.5\"}";
  }
  project += "\n        ]\n    }\n}\n";
  std::ofstream(folder / "Bench.kvproj") << project;
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "generate") == 0)
    return generate(argv[2], std::stoul(argv[3]), argc >= 5 ? std::stoul(argv[4]) : 4);
  // The number of compressing or decoding threads may be fixed for a measurement; all cores
  // otherwise.
  const char* workers = std::getenv("KELVARA_BENCH_WORKERS");
  if (argc >= 3 && std::strcmp(argv[1], "export") == 0) {
    const std::vector<std::string> roots(argv + 3, argv + argc);
    kv::archive::ExportTuning tuning;
    if (workers) tuning.workers = static_cast<unsigned>(std::stoul(workers));
    if (auto exported =
            kv::archive::export_archive(roots, argv[2], kv::archive::CompressionMethod::Bzip2, tuning);
        !exported.ok()) {
      std::fprintf(stderr, "%s\n", exported.error().c_str());
      return 1;
    }
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "import") == 0) {
    std::vector<std::string> skipped;
    kv::archive::ImportOptions options;
    if (workers) options.threads = static_cast<unsigned>(std::stoul(workers));
    const auto result = kv::archive::import_archive(argv[2], argv[3], skipped, options);
    if (!result.ok()) {
      std::fprintf(stderr, "%s\n", result.error().c_str());
      return 1;
    }
    std::printf("%s\n", result.value().c_str());
    return 0;
  }
  std::fprintf(stderr,
               "usage: %s generate <folder> <MB> | export <archive> <root>... | import <archive> <folder>\n",
               argv[0]);
  return 2;
}
