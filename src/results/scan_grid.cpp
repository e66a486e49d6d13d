#include "results/scan_grid.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <span>
#include <unistd.h>
#include <vector>

#include "base/huge_pages.h"
#include "base/json_writer.h"
#include "base/workers.h"
#include "results/data_files.h"
#include "results/downsample.h"

namespace kv::results {

namespace {

constexpr std::uint64_t header_values = 10;
// Values read by one thread at a time: 4 MB.
constexpr std::size_t read_piece = 1 << 20;
// Values read at a time where the A-scans are downsampled: 256 KB, small enough that they are
// still in the core's cache when the downsampling reads them.
constexpr std::size_t downsample_piece = 1 << 16;

bool multiply(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
  return !__builtin_mul_overflow(a, b, &out);
}
bool add(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
  return !__builtin_add_overflow(a, b, &out);
}

std::uint64_t physical_memory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return std::numeric_limits<std::uint64_t>::max();
  std::uint64_t bytes = 0;
  if (!multiply(static_cast<std::uint64_t>(pages), static_cast<std::uint64_t>(page_size), bytes))
    return std::numeric_limits<std::uint64_t>::max();
  return bytes;
}

// Bytes that a load is taken to keep: the samples it holds, and an allowance per position and
// per line of the grid. The allowance is what a stored view of its own under each key once
// cost; it stays the bound, so that the same results load or are refused as before.
bool load_bytes(std::uint64_t nx, std::uint64_t ny, std::uint64_t values, std::uint64_t& out) {
  constexpr std::uint64_t per_entry = 128 + 2 * sizeof(SignalView) + sizeof(TopPoint);
  std::uint64_t positions = 0, value_bytes = 0, entries = 0, entry_bytes = 0, lines = 0;
  return multiply(nx, ny, positions) && multiply(values, sizeof(float), value_bytes) && add(nx, ny, lines) &&
         add(positions, lines, entries) && multiply(entries, per_entry, entry_bytes) &&
         add(value_bytes, entry_bytes, out);
}

Failure top_data_error(std::uint64_t length, std::uint64_t nx, std::uint64_t ny) {
  return {"Invalid top data, \n Debug info: length of data is " + std::to_string(length) + ", x length is " +
          std::to_string(nx) + ", y length is " + std::to_string(ny)};
}

Failure ascan_data_error(std::uint64_t length, std::uint64_t samples, std::uint64_t stride, std::uint64_t nx,
                         std::uint64_t ny) {
  return {"Invalid A-scan data, \n Debug info: length of data is " + std::to_string(length) +
          ", samples per A-scan is " + std::to_string(samples) + ", row stride is " + std::to_string(stride) +
          ", x length is " + std::to_string(nx) + ", y length is " + std::to_string(ny)};
}

// The reading of the A-scan file in pieces, each one call: where every sample is kept, runs
// of read_piece values of the file as they lie, into `out` at the same place; otherwise a run
// of neighbouring A-scans of one row, read into a room of the thread's own and downsampled to
// `kept` values each, into `out` in row order.
struct SamplePieces {
  const FloatFile& file;
  float* out;
  std::uint64_t needed, nx, ny, stride, samples, threshold, kept;
  bool views_of_file;
  LttbPlan plan{samples, threshold};
  std::uint64_t group = std::max<std::uint64_t>(1, downsample_piece / std::max<std::uint64_t>(samples, 1));
  std::uint64_t groups_per_row = (nx + group - 1) / group;

  // Where the A-scans are downsampled, neighbouring pieces write to the same huge page of
  // the output: its spans are backed first, one piece each.
  std::size_t spans = views_of_file ? 0 : huge_page_spans(static_cast<std::size_t>(ny * nx * kept));

  std::size_t count() const {
    if (needed == 0) return 0;
    return static_cast<std::size_t>(views_of_file ? (needed + read_piece - 1) / read_piece
                                                  : spans + ny * groups_per_row);
  }
  // The doubles of room that one thread's downsampling pieces work in: the samples read, the
  // A-scans' places, and the downsampling's own room. None where every sample is kept.
  std::size_t room_size() const {
    if (views_of_file || needed == 0) return 0;
    return static_cast<std::size_t>((group * samples + 1) / 2 + 2 * group) + plan.work_room();
  }
  // False when the file ended early. `room` is the thread's room_size() doubles.
  bool read(std::size_t piece, double* room) const {
    if (!views_of_file && piece < spans) {
      populate_span(out, static_cast<std::size_t>(ny * nx * kept), piece);
      return true;
    }
    piece -= views_of_file ? 0 : spans;
    if (views_of_file) {
      const std::uint64_t first = piece * read_piece;
      const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(read_piece, needed - first));
      return file.read(first, count, out + first) == count;
    }
    // Never filled: the read writes every value that the downsampling reads.
    // A place of an A-scan takes a double's room.
    const auto places = static_cast<std::size_t>((group * samples + 1) / 2);
    auto* scratch = reinterpret_cast<float*>(room);
    auto* scans = reinterpret_cast<const float**>(room + places);
    auto* outs = reinterpret_cast<float**>(room + places + group);
    double* plan_room = room + places + 2 * group;
    const std::uint64_t ky = piece / groups_per_row;
    const std::uint64_t kx0 = (piece % groups_per_row) * group;
    const std::uint64_t kx1 = std::min(nx, kx0 + group);
    const auto count = static_cast<std::size_t>((kx1 - kx0) * samples);
    if (file.read((kx0 + stride * ky) * samples, count, scratch) != count) return false;
    for (std::uint64_t kx = kx0; kx < kx1; ++kx) {
      scans[kx - kx0] = scratch + (kx - kx0) * samples;
      outs[kx - kx0] = out + (ky * nx + kx) * kept;
    }
    plan.run(scans, outs, static_cast<std::size_t>(kx1 - kx0), plan_room);
    return true;
  }
};

} // namespace

std::int32_t axis_coordinate(float value) {
  if (std::isnan(value)) return 0;
  if (value <= static_cast<float>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  if (value >= static_cast<float>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(value);
}

std::uint64_t header_count(float value) {
  if (std::isnan(value) || value <= 0) return 0;
  if (value >= static_cast<float>(std::numeric_limits<std::uint64_t>::max()))
    return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

ScanAxis ScanAxis::from(const AxisRange& range) {
  ScanAxis axis;
  axis.start = axis_coordinate(range.start);
  axis.end = axis_coordinate(range.end);
  axis.increment = axis_coordinate(range.increment);
  // Every axis walks from its start by its increment up to and including its end; the
  // arithmetic is 64-bit, so no coordinate near the 32-bit limits overflows.
  if (axis.increment > 0 && axis.start <= axis.end)
    axis.count = static_cast<std::uint64_t>((axis.end - axis.start) / axis.increment) + 1;
  else if (axis.increment < 0 && axis.start >= axis.end)
    axis.count = static_cast<std::uint64_t>((axis.start - axis.end) / -axis.increment) + 1;
  return axis;
}

Result<> load_scan_data(StoredResults& store, std::string_view path, std::uint64_t downsample) {
  const ScanAxis ax = ScanAxis::from(store.metadata.coordinates.x);
  const ScanAxis ay = ScanAxis::from(store.metadata.coordinates.y);
  if (ax.inconsistent() && ay.inconsistent()) {
    store.metadata = ResultsMetadata{};
    return Failure{"Invalid coordinates"};
  }
  // An increment below 1 in magnitude walks nowhere: no grid can be made of it.
  if (ax.increment == 0 || ay.increment == 0) {
    store.metadata = ResultsMetadata{};
    return Failure{std::string("Invalid coordinates: the ") + (ax.increment == 0 ? "x" : "y") +
                   " increment is below 1 in magnitude"};
  }
  const std::uint64_t nx = ax.count, ny = ay.count;

  // C-scan file: the header and one value per position. Its size is checked before anything
  // is allocated, and never more than one value past the expected length is read.
  const std::string cscan_path = std::string(path) + "\\utPelmin-C.dat";
  std::uint64_t positions = 0, expected = 0;
  const bool grid_fits = multiply(nx, ny, positions) && add(positions, header_values, expected);
  const std::uint64_t cscan_length = float_file_length(cscan_path);
  FloatData cscan;
  std::uint64_t read_length = cscan_length;
  if (grid_fits) {
    const std::uint64_t limit = std::min(cscan_length, expected + 1);
    cscan = read_float_file(cscan_path, limit);
    read_length = cscan.size() == limit ? cscan_length : cscan.size();
  }
  if (!grid_fits || read_length != expected || cscan.size() != expected)
    return top_data_error(read_length, nx, ny);

  // A sample count that is no count at all would load every A-scan as empty, as if the run had
  // written none: the file is refused instead.
  if (const float count = cscan[2]; std::isnan(count) || count < 0) {
    std::string shown;
    if (std::isnan(count))
      shown = "NaN";
    else
      write_json_float(shown, count);
    return Failure{"Invalid A-scan data: the samples per A-scan (header value 2) of " + cscan_path + " is " +
                   shown + "; it must be a whole number of 0 or more"};
  }
  const std::uint64_t stride = header_count(cscan[0]);
  const std::uint64_t samples = header_count(cscan[2]);
  const float amplitude = cscan[7];

  const std::uint64_t threshold = samples / downsample;
  if (threshold == 1 && samples > 1)
    return Failure{"Invalid downsample factor " + std::to_string(downsample) + ": it would keep one of the " +
                   std::to_string(samples) + " samples of each A-scan"};
  const std::uint64_t kept = kept_samples(samples, threshold);

  // A-scan file: every position's slice must lie within it, checked before reading.
  const std::string ascan_path = std::string(path) + "\\utPelmin-A.dat";
  std::uint64_t needed = 0;
  if (positions > 0 && samples > 0) {
    std::uint64_t last_row = 0, last_index = 0, last_start = 0;
    if (!multiply(stride, ny - 1, last_row) || !add(last_row, nx - 1, last_index) ||
        !multiply(last_index, samples, last_start) || !add(last_start, samples, needed))
      return ascan_data_error(float_file_length(ascan_path), samples, stride, nx, ny);
  }
  // Where every sample is kept, the stored A-scans and views point into the file's values as
  // read; otherwise each A-scan is downsampled into one compact buffer. Either way the samples
  // are held once.
  const bool views_of_file = kept == samples;
  std::uint64_t kept_values = needed;
  std::uint64_t bytes = 0;
  if ((!views_of_file && !multiply(positions, kept, kept_values)) ||
      !load_bytes(nx, ny, kept_values, bytes) || bytes > physical_memory())
    return Failure{"Result too large to load, \n Debug info: x length is " + std::to_string(nx) +
                   ", y length is " + std::to_string(ny) + ", samples kept per A-scan is " +
                   std::to_string(kept)};

  std::shared_ptr<float[]> kept_data;
  if (needed > 0) {
    const std::uint64_t ascan_length = float_file_length(ascan_path);
    if (ascan_length < needed) return ascan_data_error(ascan_length, samples, stride, nx, ny);
    // Every test that a load can fail has passed: the grids that this one will shadow go now,
    // and their largest buffer is read into, so that a reload neither holds two runs' samples
    // at once nor has fresh memory zeroed for it. Only a read error or a file that shrinks
    // while it is read fails past here; the views of the dropped grids are gone then.
    // Left uninitialised until the reads fill it: a large result costs one pass over its memory.
    kept_data = filled_once_buffer(static_cast<std::size_t>(kept_values), store.drop_covered(ax, ay));
  }

  // The top list needs no samples: it is built while they are read, and reaches the store
  // only once the read has succeeded. Its memory is taken before the threads start (below).
  std::vector<TopPoint> top;
  top.reserve(static_cast<std::size_t>(positions));
  const auto build_top = [&] {
    for (std::uint64_t ky = 0, n = 0; ky < ny; ++ky)
      for (std::uint64_t kx = 0; kx < nx; ++kx, ++n)
        top.push_back(TopPoint{static_cast<float>(ax.position(kx)), static_cast<float>(ay.position(ky)),
                               cscan[static_cast<std::size_t>(header_values + n)]});
  };
  // One run over all cores: the first piece builds the top list, the rest are the reads.
  const FloatFile file(ascan_path);
  const SamplePieces reads{file,   kept_data.get(), needed,    nx,   ny,
                           stride, samples,         threshold, kept, views_of_file};
  std::atomic<bool> short_read{needed > 0 && !file.is_open()};
  // Each thread works in a room of its own, all of them taken at once before any thread
  // starts: while one thread maps memory, every other thread's page faults wait for it.
  const std::size_t pieces = 1 + reads.count();
  const auto threads = static_cast<unsigned>(std::min<std::size_t>(core_count(), pieces));
  const std::size_t room_size = reads.room_size();
  const auto rooms = std::make_unique_for_overwrite<double[]>(threads * room_size);
  std::atomic<std::size_t> next{0};
  parallel_for(threads, 1, threads, [&](std::size_t worker, std::size_t) {
    double* room = rooms.get() + worker * room_size;
    for (std::size_t piece = next++; piece < pieces; piece = next++) {
      if (piece == 0)
        build_top();
      else if (!short_read && !reads.read(piece - 1, room))
        short_read = true;
    }
  });
  if (short_read) {
    const std::uint64_t now = float_file_length(ascan_path);
    return ascan_data_error(std::min(now, needed - 1), samples, stride, nx, ny);
  }

  // Every test has passed: from here on the store is filled. The new grid answers the keys
  // of its positions and lines, and no other key is answered any more.
  store.add_grid(LoadedGrid{ax, ay, stride, kept, views_of_file, std::move(kept_data)});
  store.metadata.samples = samples;
  store.metadata.amplitude = amplitude;
  store.top = std::move(top);
  return Done{};
}

} // namespace kv::results
