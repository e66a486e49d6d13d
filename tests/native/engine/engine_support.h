// Runs the built engine as a child process in a temporary folder, and reads what it leaves.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_folder.h"

namespace kv::test::engine {

namespace fs = std::filesystem;

// A run folder for the engine; the engine's standard error goes to a file beside it, removed
// with it.
class Folder : public TempFolder {
public:
  ~Folder();
};

using Environment = std::vector<std::pair<std::string, std::string>>;

struct Outcome {
  bool exited = false; // false: ended by a signal
  int code = -1;       // exit status, or the signal
  std::string error;   // standard error
};

fs::path engine_path();

// Starts the engine in `folder` and returns its process id; its standard error goes to a file
// beside the folder.
int start_engine(const Folder &folder, const Environment &environment = {});
Outcome wait_engine(int pid, const Folder &folder);
Outcome run_engine(const Folder &folder, const Environment &environment = {});

std::string read_text(const fs::path &file);
void write_text(const fs::path &file, const std::string &text);
std::vector<float> read_floats(const fs::path &file);
std::string fixture(const std::string &name);

// The progress watcher's reading of quorcontrol: done / total from the last complete line.
// False when the text holds no complete line.
bool progress_fraction(const std::string &text, double &fraction);

// A pulse-echo contact set-up written as the engine input writer writes it.
struct EngineSetup {
  std::string scan_x = "-60 , 60 , 2";
  std::string scan_y = "-4 , 4 , 2";
  std::string speeds = "5.9 , 3.23";
  std::string spectrum = "2 , 1";  // FREQ, BANDW
  std::string probe = "1 , 8 , 8"; // ISHA, PA, PB
  double focal = 40;               // FOC, for a focused probe
  int imode = 2;                   // shear, unfocused
  double angle = 45;
  double psi = 180;
  std::string time_window = " 1   Time Window Type (LTTY)\n";
  std::string defect = " 8 , 30   Defect Type and Centre Depth (LDTY, DZ)\n"
                       " 3   Defect Diameter (DA)\n";
  std::string calibration = " 0   Calibration Type (LCTY)\n";
  std::string position = "0 , 0";
};
std::string quordat(const EngineSetup &setup);

} // namespace kv::test::engine
