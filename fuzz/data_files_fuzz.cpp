// Feeds arbitrary scan axes, downsampling factors and data files to the grid and data-file
// phase of a load, and arbitrary samples to the downsampler.
//
// Input: 6 floats (x start, end, increment, y start, end, increment), 1 byte of downsampling
// factor, 4 bytes of C-scan length in bytes, then the C-scan bytes and the A-scan bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "results/downsample.h"
#include "results/scan_grid.h"
#include "results/stored_results.h"

namespace {

const std::string& folder() {
  static const std::string path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvara-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return pattern;
  }();
  return path;
}

void write(const std::string& name, const std::uint8_t* data, std::size_t size) {
  std::ofstream(folder() + "/" + name, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t head = 6 * 4 + 1 + 4;
  if (size < head) return 0;
  float axes[6];
  std::memcpy(axes, data, sizeof axes);
  const std::uint64_t downsample = data[24];
  std::uint32_t cscan_bytes = 0;
  std::memcpy(&cscan_bytes, data + 25, 4);
  const std::uint8_t* files = data + head;
  const std::size_t files_size = size - head;
  cscan_bytes = static_cast<std::uint32_t>(std::min<std::size_t>(cscan_bytes, files_size));

  kv::results::StoredResults store;
  store.metadata.coordinates.x = {axes[0], axes[1], axes[2]};
  store.metadata.coordinates.y = {axes[3], axes[4], axes[5]};
  // Grids whose views fill gigabytes are refused by the loader's memory test, which the unit
  // tests cover; here they would only exhaust the fuzzer's memory limit.
  const auto nx = kv::results::ScanAxis::from(store.metadata.coordinates.x).count;
  const auto ny = kv::results::ScanAxis::from(store.metadata.coordinates.y).count;
  if (nx + ny > 100000 || (ny != 0 && nx > 100000 / ny)) return 0;

  write("utPelmin-C.dat", files, cscan_bytes);
  write("utPelmin-A.dat", files + cscan_bytes, files_size - cscan_bytes);
  if (downsample > 0) (void)kv::results::load_scan_data(store, folder(), downsample);

  // The downsampler on the raw A-scan bytes, with every threshold up to the sample count.
  std::vector<float> samples((files_size - cscan_bytes) / 4);
  if (!samples.empty()) std::memcpy(samples.data(), files + cscan_bytes, samples.size() * 4);
  const auto kept = kv::results::downsample_lttb(samples, downsample);
  if (kept.size() != kv::results::kept_samples(samples.size(), downsample)) std::abort();
  return 0;
}
