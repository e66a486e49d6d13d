// A copy of the program as another copy can tell whether it still runs: read from /proc, since
// a process identifier alone may have been given to another process since.

#include "shell/core/instance.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace kv::shell {

namespace {

std::optional<std::string> start_time_of(long pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat", std::ios::binary);
  if (!file) return std::nullopt;
  const std::string stat{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  return start_time_from_stat(stat);
}

} // namespace

std::optional<std::string> start_time_from_stat(std::string_view stat) {
  // The fields after the command name: the state is the 3rd field, the start time the 22nd.
  const auto close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::istringstream rest{std::string(stat.substr(close + 1))};
  std::string field;
  std::string state;
  for (int number = 3; number <= 22; ++number) {
    if (!(rest >> field)) return std::nullopt;
    if (number == 3) state = field;
  }
  // Ended but not yet reaped by its parent (a zombie) or being taken down: it runs no more.
  if (state == "Z" || state == "X") return std::nullopt;
  if (field.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return field;
}

InstanceMark own_instance() {
  const long pid = static_cast<long>(::getpid());
  return InstanceMark{pid, start_time_of(pid).value_or("")};
}

bool instance_running(const InstanceMark& mark) {
  if (mark.pid <= 0 || mark.started.empty()) return false;
  const auto started = start_time_of(mark.pid);
  return started && *started == mark.started;
}

} // namespace kv::shell
