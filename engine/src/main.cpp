// Quorsix: reads quordat in the working directory, reports its progress in quorcontrol and
// writes utPelmin-A.dat, utPelmin-C.dat and utPelmin.txt. Exit status 0 on success, 2 for an
// input it cannot simulate (nothing but a message on standard error), 3 when a file fails.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "physics.h"
#include "quordat.h"
#include "report.h"
#include "scan_grid.h"

namespace quorsix {
namespace {

constexpr std::size_t max_samples = 100000;
constexpr std::size_t max_positions = 4000000;
constexpr std::size_t max_values = 100000000; // floats in the A-scan file, 400 MB

struct FileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Test hooks, read from the environment: a whole number, or unset.
long env_number(const char* name, long fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  long v = std::strtol(text, &end, 10);
  return *end == '\0' ? v : fallback;
}

class Output {
public:
  Output(const char* name, const char* mode) : name_(name), file_(std::fopen(name, mode)) {
    if (file_ == nullptr) throw FileError(std::string("cannot create ") + name);
  }
  ~Output() {
    if (file_ != nullptr) std::fclose(file_);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  void write(const void* data, std::size_t bytes) {
    if (bytes != 0 && std::fwrite(data, 1, bytes, file_) != bytes) fail();
  }
  void text(const std::string& s) { write(s.data(), s.size()); }
  void floats(const float* values, std::size_t count) {
    if constexpr (std::endian::native == std::endian::little) {
      write(values, count * sizeof(float));
    } else {
      std::vector<std::uint32_t> swapped(count);
      std::memcpy(swapped.data(), values, count * sizeof(float));
      for (auto& w : swapped)
        w = __builtin_bswap32(w);
      write(swapped.data(), count * sizeof(float));
    }
  }
  void flush() {
    if (std::fflush(file_) != 0) fail();
  }
  void close() {
    FILE* f = file_;
    file_ = nullptr;
    if (std::fclose(f) != 0) throw FileError(std::string("cannot write ") + name_);
  }

private:
  [[noreturn]] void fail() { throw FileError(std::string("cannot write ") + name_); }
  const char* name_;
  FILE* file_;
};

// Result files are written under these names and renamed when all three are complete, so
// that a run killed half-way never leaves its new data beside the report of an older run.
struct ResultFile {
  const char* name;
  const char* partial;
};
constexpr ResultFile ascan_file{"utPelmin-A.dat", ".utPelmin-A.dat.partial"};
constexpr ResultFile cscan_file{"utPelmin-C.dat", ".utPelmin-C.dat.partial"};
constexpr ResultFile report_file{"utPelmin.txt", ".utPelmin.txt.partial"};

// Puts the finished results in place. The old report goes first and the new one comes last:
// in between the folder holds no report, which the loader refuses, rather than a mix of two
// runs. `stop_after` (a test hook) ends the process as a kill would after that many steps.
void place_results(long stop_after) {
  long step = 0;
  auto stop_here = [&] {
    if (stop_after >= 0 && step++ == stop_after) std::raise(SIGKILL);
  };
  stop_here();
  if (std::remove(report_file.name) != 0 && errno != ENOENT)
    throw FileError(std::string("cannot replace ") + report_file.name);
  for (const ResultFile& file : {ascan_file, cscan_file, report_file}) {
    stop_here();
    if (std::rename(file.partial, file.name) != 0) throw FileError(std::string("cannot write ") + file.name);
  }
}

std::string read_input() {
  std::ifstream in("quordat", std::ios::binary);
  if (!in) throw InputError("cannot read quordat in the working directory");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct TimeGate {
  double start = 0, increment = 0;
  std::size_t samples = 0;
};

// The window the set-up asks for, or, when it leaves the choice to the engine, one that holds
// every echo at every scan position with the burst's tails.
TimeGate choose_time_gate(const Input& d, const Model& model, const std::vector<std::int32_t>& xs,
                          const std::vector<std::int32_t>& ys) {
  const Pulse& pulse = model.pulse();
  TimeGate gate;
  double end = 0;
  if (d.ltty == 2) {
    if (!(d.ti > 0)) throw InputError("the time increment (TI) must be greater than 0");
    if (!(d.te > d.ts)) throw InputError("the time window must end after its start (TS, TE)");
    gate.start = d.ts;
    gate.increment = d.ti;
    end = d.te;
  } else {
    double first = std::numeric_limits<double>::infinity(), last = 0;
    std::vector<Echo> echoes;
    if (d.ltty == 3) {
      // Until the echo of the chosen diffraction point has reached every scan position.
      if (!(d.zd > 0)) throw InputError("the diffraction point's depth (ZD) must be greater than 0");
      const Beam& t = model.transmitter();
      const Beam& r = model.receiver();
      for (double y : ys) {
        for (double x : xs) {
          double rt = std::hypot(d.xd - x, d.yd - y, d.zd);
          double rr =
              std::hypot(d.xd - x - (d.ls >= 2 ? d.xsep : 0), d.yd - y - (d.ls >= 2 ? d.ysep : 0), d.zd);
          last = std::max(last, rt / t.speed + rr / r.speed + t.fluid_delay + r.fluid_delay);
        }
      }
      if (!(d.ti > 0)) throw InputError("the time increment (TI) must be greater than 0");
      gate.start = d.ts;
      gate.increment = d.ti;
      end = std::max(last + pulse.half_length, d.ts + d.ti);
    } else {
      for (double y : ys) {
        for (double x : xs) {
          model.echoes(x, y, echoes);
          for (const Echo& e : echoes) {
            first = std::min(first, e.time);
            last = std::max(last, e.time);
          }
        }
      }
      if (!std::isfinite(first)) first = last = 0;
      // Eight samples per period of the band's upper end, rounded down to 1, 2 or 5 times a
      // power of ten.
      double top = pulse.frequency + pulse.bandwidth;
      double step = 1 / (8 * top);
      double decade = std::pow(10.0, std::floor(std::log10(step)));
      double mantissa = step / decade;
      gate.increment = (mantissa >= 5 ? 5 : mantissa >= 2 ? 2 : 1) * decade;
      gate.start = std::max(0.0, std::floor((first - pulse.half_length) / gate.increment)) * gate.increment;
      end = last + pulse.half_length;
    }
  }
  double count = std::floor((end - gate.start) / gate.increment + 1e-9) + 1;
  if (!(count >= 2) || count > static_cast<double>(max_samples)) {
    throw InputError("the time window holds " + std::to_string(static_cast<long long>(count)) +
                     " samples; from 2 to " + std::to_string(max_samples) + " are possible");
  }
  gate.samples = static_cast<std::size_t>(count);
  return gate;
}

int run() {
  const Input input = read_quordat(read_input());
  const Model model(input);

  ReportValues values;
  values.x_axis = {input.xs, input.xe, input.xi};
  values.y_axis = {input.ys, input.ye, input.yi};
  // The grid comes from the axis values as the report states them, read as the loader reads them.
  fit_values(values.x_axis, 25, 4, "the x scan values");
  fit_values(values.y_axis, 25, 4, "the y scan values");
  auto axis = [](const std::vector<double>& a, const char* name) {
    float s = static_cast<float>(a[0]), e = static_cast<float>(a[1]), i = static_cast<float>(a[2]);
    if (to_axis_integer(i) == 0) {
      throw InputError(std::string("the ") + name + " scan increment must be at least 1 mm");
    }
    auto positions = axis_positions(s, e, i);
    if (positions.empty()) {
      throw InputError(std::string("the ") + name + " scan (start, end, increment) holds no position");
    }
    return positions;
  };
  const auto xs = axis(values.x_axis, "x");
  const auto ys = axis(values.y_axis, "y");
  const std::size_t nx = xs.size(), ny = ys.size();
  if (nx * ny > max_positions) {
    throw InputError("the scan holds " + std::to_string(nx * ny) + " positions; at most " +
                     std::to_string(max_positions) + " are possible");
  }

  TimeGate gate = choose_time_gate(input, model, xs, ys);
  values.time = {gate.start, gate.start + static_cast<double>(gate.samples - 1) * gate.increment,
                 gate.increment};
  {
    const double sigma_f = model.pulse().bandwidth / (2 * std::sqrt(2 * std::log(2.0)));
    double lines = std::ceil(6 * sigma_f * static_cast<double>(gate.samples) * gate.increment);
    values.frequencies = static_cast<int>(std::clamp(lines, 1.0, 999.0));
  }
  Report report(input, model, values);
  // Compute with the times the report states.
  gate.start = values.time[0];
  gate.increment = values.time[2];
  if (!(gate.increment > 0)) throw InputError("the time increment is too small to report");
  const std::size_t samples = gate.samples;
  if (nx * ny * samples > max_values) {
    throw InputError("the scan would write " + std::to_string(nx * ny * samples) + " samples; at most " +
                     std::to_string(max_values) + " are possible");
  }

  const long line_delay_ms = env_number("KELVARA_ENGINE_LINE_DELAY_MS", 0);
  const long forced_exit = env_number("KELVARA_ENGINE_EXIT_CODE", 0);
  const long early_failure = env_number("KELVARA_ENGINE_FAIL_BEFORE_RESULTS", 0);
  const long stop_after = env_number("KELVARA_ENGINE_STOP_WHILE_PLACING", -1);

  const std::size_t total = ny + 1; // every scan line, then the result files
  Output progress("quorcontrol", "wb");
  auto report_progress = [&](std::size_t done) {
    progress.text("Progress " + std::to_string(done) + " " + std::to_string(total) + "\r\n");
    progress.flush();
  };
  report_progress(0);
  // An engine that talks a lot on its error stream, for the benchmarks of the log.
  const long said_lines = env_number("KELVARA_ENGINE_ERROR_LINES", 0);
  const long said_bytes = env_number("KELVARA_ENGINE_ERROR_LINE_BYTES", 80);
  for (long i = 0; i < said_lines; ++i)
    std::fprintf(stderr, "Quorsix: line %ld %s\n", i,
                 std::string(std::size_t(std::max(said_bytes, 1L)), 'w').c_str());
  if (early_failure != 0) {
    std::fprintf(stderr, "Quorsix: simulated failure before any result was written\n");
    return static_cast<int>(early_failure);
  }

  const Pulse& pulse = model.pulse();
  std::vector<float> row(nx * samples);
  std::vector<float> peaks(nx * ny);
  std::vector<Echo> echoes;
  Output ascans(ascan_file.partial, "wb");
  for (std::size_t ky = 0; ky < ny; ++ky) {
    std::fill(row.begin(), row.end(), 0.0f);
    for (std::size_t kx = 0; kx < nx; ++kx) {
      float* signal = row.data() + kx * samples;
      model.echoes(xs[kx], ys[ky], echoes);
      for (const Echo& e : echoes) {
        double first = std::ceil((e.time - pulse.half_length - gate.start) / gate.increment);
        double last = std::floor((e.time + pulse.half_length - gate.start) / gate.increment);
        first = std::max(first, 0.0);
        last = std::min(last, static_cast<double>(samples - 1));
        for (double k = first; k <= last; ++k) {
          double t = gate.start + k * gate.increment - e.time;
          signal[static_cast<std::size_t>(k)] += static_cast<float>(e.amplitude * pulse.value(t));
        }
      }
      float peak = 0;
      for (std::size_t j = 0; j < samples; ++j)
        peak = std::max(peak, std::fabs(signal[j]));
      peaks[kx + nx * ky] = peak;
    }
    ascans.floats(row.data(), row.size());
    ascans.flush();
    report_progress(ky + 1);
    if (line_delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(line_delay_ms));
  }
  ascans.close();

  const float global = *std::max_element(peaks.begin(), peaks.end());
  const double calibration = model.calibration_peak();
  const bool calibrated = calibration > 0 && input.lcty != 0;
  double amplitude_db = 0;
  if (global > 0) {
    amplitude_db = 20 * std::log10(calibrated ? global / calibration : static_cast<double>(global));
  }

  std::vector<float> cscan(10 + nx * ny);
  cscan[0] = static_cast<float>(nx); // A-scans per y row of the A-scan file
  cscan[1] = static_cast<float>(ny);
  cscan[2] = static_cast<float>(samples);
  cscan[3] = static_cast<float>(gate.start);
  cscan[4] = static_cast<float>(gate.increment);
  cscan[5] = static_cast<float>(pulse.frequency);
  cscan[6] = global;
  cscan[7] = static_cast<float>(amplitude_db);
  cscan[8] = static_cast<float>(values.x_axis[2]);
  cscan[9] = static_cast<float>(values.y_axis[2]);
  for (std::size_t n = 0; n < nx * ny; ++n) {
    // Decibels below the largest echo of the scan; silence reads as -120 dB.
    double db = global > 0 && peaks[n] > 0 ? 20 * std::log10(peaks[n] / global) : -120.0;
    cscan[10 + n] = static_cast<float>(std::max(db, -120.0));
  }
  Output top(cscan_file.partial, "wb");
  top.floats(cscan.data(), cscan.size());
  top.close();

  Output text(report_file.partial, "wb");
  text.text(report.finish(global, amplitude_db, calibrated));
  text.close();
  place_results(stop_after);

  report_progress(total);
  progress.close();
  return static_cast<int>(forced_exit);
}

} // namespace
} // namespace quorsix

int main() {
  try {
    return quorsix::run();
  } catch (const quorsix::InputError& e) {
    std::fprintf(stderr, "Quorsix: %s\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Quorsix: %s\n", e.what());
    return 3;
  }
}
