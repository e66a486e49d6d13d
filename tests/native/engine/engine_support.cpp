/*
 * Runs the built engine as a child process in a run folder and reads back what it leaves there.
 * start_engine forks, points the child's standard error at "<folder>.stderr", moves into the
 * folder, adds the given environment and executes the engine. wait_engine reaps the child and
 * reads that file, so each start_engine needs a later wait_engine with the same folder, and
 * run_engine pairs the two. The remaining helpers read and write files byte for byte, decode
 * little-endian floats, read the last complete progress line of quorcontrol, and write quordat
 * input text from an EngineSetup.
 */
#include "engine_support.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

namespace kv::test::engine {

// Removes only the standard error file beside the folder; the error code is ignored, so a folder
// whose engine never ran does not throw here.
Folder::~Folder() {
  std::error_code ignored;
  fs::remove(path().string() + ".stderr", ignored);
}

fs::path engine_path() {
  // A missing variable throws rather than falling back to some default location.
  const char *dir = std::getenv("KELVARA_ENGINE_DIR");
  if (dir == nullptr) throw std::runtime_error("KELVARA_ENGINE_DIR is not set");
  return fs::path(dir) / "Quorsix";
}

int start_engine(const Folder &folder, const Environment &environment) {
  std::string program = engine_path().string();
  // Both paths are built before the fork, so the child only makes system calls on ready strings.
  std::string errors = folder.path().string() + ".stderr";
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // If the file cannot be opened, the child keeps the parent's standard error.
    int fd = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) ::dup2(fd, 2);
    // Exit status 126 means the folder could not be entered and 127 that the engine could not be
    // executed; either comes back in Outcome.code like an engine exit.
    if (::chdir(folder.path().c_str()) != 0) ::_exit(126);
    // setenv runs in the child only, with overwrite on, so the test process keeps its own
    // environment.
    for (const auto &[name, value] : environment)
      ::setenv(name.c_str(), value.c_str(), 1);
    ::execl(program.c_str(), program.c_str(), static_cast<char *>(nullptr));
    ::_exit(127);
  }
  return pid;
}

Outcome wait_engine(int pid, const Folder &folder) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  Outcome out;
  out.exited = WIFEXITED(status);
  // code holds the exit status for a normal exit and the signal number otherwise, e.g. 15 for
  // SIGTERM.
  out.code = out.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  out.error = read_text(folder.path().string() + ".stderr");
  return out;
}

Outcome run_engine(const Folder &folder, const Environment &environment) {
  return wait_engine(start_engine(folder, environment), folder);
}

std::string read_text(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  // A file that cannot be opened reads as empty text.
  text << in.rdbuf();
  return text.str();
}

void write_text(const fs::path &file, const std::string &text) {
  std::ofstream out(file, std::ios::binary);
  out << text;
}

std::vector<float> read_floats(const fs::path &file) {
  std::string bytes = read_text(file);
  // Trailing bytes past a multiple of four are dropped.
  std::vector<float> out(bytes.size() / 4);
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::uint32_t word = 0;
    // Assembles each word little-endian: bytes 00 00 80 3F give 0x3F800000, which is 1.0f.
    for (int b = 3; b >= 0; --b)
      word = word << 8 | static_cast<unsigned char>(bytes[i * 4 + b]);
    std::memcpy(&out[i], &word, 4);
  }
  return out;
}

std::string fixture(const std::string &name) {
  return read_text(fs::path(KELVARA_SHARED_FIXTURES) / "engine" / name);
}

bool progress_fraction(const std::string &text, double &fraction) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    // Splitting on CRLF leaves the unfinished tail as the last piece, so "a\r\nb" gives ["a", "b"]
    // and text ending in CRLF ends with an empty piece; the piece before it is the last complete
    // line.
    std::size_t end = text.find("\r\n", start);
    pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  if (pieces.size() < 2) return false;
  std::istringstream line(pieces[pieces.size() - 2]);
  std::vector<std::string> fields;
  // A leading space adds an empty first field, so " 3 9" gives ["", "3", "9"] and the fraction 3 /
  // 9.
  if (!line.str().empty() && std::isspace(static_cast<unsigned char>(line.str()[0]))) {
    fields.emplace_back();
  }
  for (std::string field; line >> field;)
    fields.push_back(field);
  auto number = [&](std::size_t i) {
    // A missing or non-numeric field yields NaN, so the fraction is NaN while the function still
    // returns true.
    if (i >= fields.size()) return std::nan("");
    char *end = nullptr;
    double v = std::strtod(fields[i].c_str(), &end);
    return end == fields[i].c_str() ? std::nan("") : v;
  };
  fraction = number(1) / number(2);
  return true;
}

std::string quordat(const EngineSetup &s) {
  // Default stream formatting writes whole numbers without a decimal point, e.g. 45 as "45".
  auto number = [](double v) {
    std::ostringstream out;
    out << v;
    return out.str();
  };
  std::string text = "Pelmin\n";
  text += " 1   Mode\n";
  text += " 11   UT Technique (LSTY)\n";
  text += " " + s.scan_x + "   X Start, X End, X Increment (XS, XE, XI)\n";
  text += " " + s.scan_y + "   Y Start, Y End, Y Increment (YS, YE, YI)\n";
  text += " " + s.speeds + "   Longitudinal Wavespeed & Transversal Wavespeed (CP, CS)\n";
  text += " -1   Spectrum (NFR)\n";
  text += " " + s.spectrum + "   Frequency & Bandwidth (FREQ, BANDW)\n";
  // The time window, defect and calibration strings are whole lines that carry their own newlines.
  text += s.time_window;
  text += " " + number(s.imode) + " , 0 , 0   Focus, Suppression and Coupling (IMODE, INSTY, COUP)\n";
  text += " " + number(s.angle) + " , " + number(s.psi) + "   Probe Angle and Skew (PGA, PSI)\n";
  text += " " + s.probe + "   Probe Type, Length in X, and Y Direction (ISHA, PA, PB)\n";
  // The focus line is written only for imode above 10; the default imode of 2 leaves it out.
  if (s.imode > 10) text += " " + number(s.focal) + "   Focus (FOC)\n";
  text += s.defect;
  text += s.calibration;
  text += " 1   Accuracy Index (IACC)\n";
  text += " " + s.position + "   X/Y Position of the Defect (XDEF, YDEF)\n";
  text += " No Weld Specified\n";
  return text;
}

} // namespace kv::test::engine
