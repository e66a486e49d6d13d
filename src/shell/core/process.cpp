/*
 * Stores the command line that set_arguments copies in, answers exact-match flag lookups on it,
 * and finds the executable's folder through /proc/self/exe, falling back to ".".
 */
#include "shell/core/process.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace kv::shell {

namespace {
std::vector<std::string>& arguments() {
  static std::vector<std::string> args;
  return args;
}
} // namespace

void set_arguments(int argc, char** argv) {
  arguments().assign(argv, argv + argc);
}

bool has_argument(std::string_view flag) {
  const auto& args = arguments();
  // Skips argv[0], the program path; an empty list is searched from its start.
  return std::find(args.begin() + (args.empty() ? 0 : 1), args.end(), flag) != args.end();
}

std::string executable_dir() {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return ".";
  return exe.parent_path().string();
}

} // namespace kv::shell
