#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kv::shell {

// The program's command line, kept by main for the shell (the --automation flag).
void set_arguments(int argc, char** argv);
bool has_argument(std::string_view flag);

// The folder of the running executable; sidecars and resources lie beside it.
std::string executable_dir();

// A path text as given by a page or a project file, for a file-system call on this machine:
// "\" separates components just as "/" does.
std::string native_path(std::string_view text);

} // namespace kv::shell
