#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kv::shell {

// A running copy of the program, told apart from any later process that gets the same
// identifier: its process identifier and the time it started (in clock ticks after boot).
struct InstanceMark {
  long pid = 0;
  std::string started;
};

// The start time that a /proc/<pid>/stat text holds (its 22nd field); none for a text that
// holds none, or whose process has ended and waits to be reaped. The command name in
// parentheses may itself hold blanks and parentheses.
std::optional<std::string> start_time_from_stat(std::string_view stat);

// This process's mark.
InstanceMark own_instance();

// Whether the process that `mark` names still runs: a process of that identifier that started
// at that time.
bool instance_running(const InstanceMark& mark);

} // namespace kv::shell
