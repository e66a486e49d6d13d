#pragma once

// The shell's child processes through GLib: started each in a process group of its own, their
// output read a line at a time, their ends reported, and the whole group ended on request.
// Needs only GIO, so that its suite runs it without a display.

#include <gio/gio.h>

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "shell/core/desktop.h"

namespace kv::shell::gtk {

// Starts `file` in `folder` with no arguments, in a process group of its own; gives its process
// id as text. The id is the program's own from the spawn on: nothing of the child's record asks
// GLib for it again, so a child that has already ended is known as well as one that runs.
Result<std::string> start_child(const std::string& file, const std::string& folder,
                                Desktop::ChildListener listener);

// Ends the child's whole process group, helpers it started included. A child not started here,
// or whose group is gone, is left alone.
void kill_child(const std::string& pid);

// Ends every child's group now, as the program ends.
void end_children();

// Ends the group led by `pid`, a child of an earlier start of the program, if its leader is
// still the process that started at `start` (and so not a later one given the same id).
void end_group(const std::string& pid, std::uint64_t start);

// When the process `pid` started, in clock ticks since boot (/proc/<pid>/stat): tells a process
// from a later one given the same id. None for a process that is not there.
std::optional<std::uint64_t> process_start_ticks(long pid);

} // namespace kv::shell::gtk
