#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/native_path.h"

namespace kv::shell {

// The program's command line, kept by main for the shell (the --automation flag).
void set_arguments(int argc, char** argv);
bool has_argument(std::string_view flag);

// The folder of the running executable; sidecars and resources lie beside it.
std::string executable_dir();

using kv::native_path;

} // namespace kv::shell
