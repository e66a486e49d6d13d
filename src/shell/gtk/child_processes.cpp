// The shell's child processes through GLib: spawned in a process group of their own, their
// output read in pieces, their ends reported once both streams have ended.

#include "shell/gtk/child_processes.h"

#include <gio/gunixinputstream.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string_view>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "shell/core/output_lines.h"
#include "shell/gtk/gobject_ref.h"

namespace kv::shell::gtk {

namespace {

// A child's end is reported once its exit is known and both of its output streams have ended,
// so that every line it wrote (its reason for failing) reaches the page before its end does.
// A stream kept open by a process the child left behind holds the end back for a short while
// only.
struct ChildEnd {
  std::function<void(int code)> exit;
  int pending = 3; // the exit and two streams
  int code = 1;
  bool reported = false;

  void report() {
    if (reported) return;
    reported = true;
    exit(code);
  }
  void settle() {
    if (--pending == 0) report();
  }
};

constexpr guint streams_grace_ms = 2000;

// The children still running, by process id, which is also their group's.
std::map<pid_t, std::shared_ptr<ChildEnd>>& children() {
  static std::map<pid_t, std::shared_ptr<ChildEnd>> map;
  return map;
}

void on_child_exit(GPid pid, gint wait_status, gpointer) {
  // A child that did not exit by itself (killed) reports 1.
  const int code = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 1;
  auto node = children().extract(pid);
  g_spawn_close_pid(pid);
  if (node.empty()) return;
  const std::shared_ptr<ChildEnd> end = node.mapped();
  end->code = code;
  end->settle();
  if (end->reported) return;
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, streams_grace_ms,
      +[](gpointer held) -> gboolean {
        (*static_cast<std::shared_ptr<ChildEnd>*>(held))->report();
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<ChildEnd>(end),
      +[](gpointer held) { delete static_cast<std::shared_ptr<ChildEnd>*>(held); });
}

// Reads one output stream of a child a piece at a time and hands on its lines, cut to what a
// line keeps: a child that writes without end, or one endless line, costs no more than a piece.
struct OutputReader {
  GObjectRef<GInputStream> in;
  Desktop::ChildListener listener;
  const char* stream;
  std::shared_ptr<ChildEnd> end;
  LineCutter cutter;
};

constexpr gsize output_piece_bytes = 64 * 1024;

void read_next_piece(OutputReader* reader);

void on_output_piece(GObject* source, GAsyncResult* result, gpointer data) {
  auto* reader = static_cast<OutputReader*>(data);
  GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, nullptr);
  gsize size = 0;
  const auto* piece = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
  // A line that is not UTF-8 is passed on with its bad bytes replaced.
  const auto hand_on = [reader](std::string line) {
    char* valid = g_utf8_make_valid(line.data(), static_cast<gssize>(line.size()));
    std::string text(valid ? valid : "");
    g_free(valid);
    reader->listener.line(reader->stream, std::move(text));
  };
  if (size == 0 || !piece) { // end of output, or a read error
    if (bytes) g_bytes_unref(bytes);
    reader->cutter.finish(hand_on);
    if (reader->listener.read) reader->listener.read(reader->stream);
    reader->end->settle();
    delete reader;
    return;
  }
  reader->cutter.feed(std::string_view(piece, size), hand_on);
  g_bytes_unref(bytes);
  if (reader->listener.read) reader->listener.read(reader->stream);
  // The reading goes on: a child whose output is never read again would block on a full pipe.
  read_next_piece(reader);
}

void read_next_piece(OutputReader* reader) {
  // Below the pages' calls: a child that writes without pause must not keep them waiting.
  g_input_stream_read_bytes_async(reader->in.get(), output_piece_bytes, G_PRIORITY_LOW, nullptr,
                                  on_output_piece, reader);
}

void read_output(int fd, const Desktop::ChildListener& listener, const char* stream,
                 const std::shared_ptr<ChildEnd>& end) {
  if (fd < 0) return end->settle();
  read_next_piece(new OutputReader{GObjectRef<GInputStream>::adopt(g_unix_input_stream_new(fd, TRUE)),
                                   listener, stream, end, LineCutter()});
}

// In the child before it runs the program: a group of its own, which a stop ends whole.
void own_group(gpointer) {
  setpgid(0, 0);
}

} // namespace

Result<std::string> start_child(const std::string& file, const std::string& folder,
                                Desktop::ChildListener listener) {
  const char* argv[] = {file.c_str(), nullptr};
  GPid pid = 0;
  int out = -1, err = -1;
  GError* error = nullptr;
  const auto flags =
      GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDIN_FROM_DEV_NULL | G_SPAWN_CLOEXEC_PIPES);
  if (!g_spawn_async_with_pipes_and_fds(folder.c_str(), argv, nullptr, flags, own_group, nullptr, -1, -1, -1,
                                        nullptr, nullptr, 0, &pid, nullptr, &out, &err, &error)) {
    Failure failure{error && error->message ? error->message : ""};
    g_clear_error(&error);
    return failure;
  }
  // Also from this side, so that a stop given at once finds the group made.
  setpgid(pid, pid);
  auto end = std::make_shared<ChildEnd>();
  end->exit = listener.exit;
  children()[pid] = end;
  read_output(out, listener, "stdout", end);
  read_output(err, listener, "stderr", end);
  // The child is reaped only here, so its id names no other process before its end is seen.
  g_child_watch_add(pid, on_child_exit, nullptr);
  return std::to_string(pid);
}

void kill_child(const std::string& pid) {
  char* rest = nullptr;
  const long id = std::strtol(pid.c_str(), &rest, 10);
  if (id <= 0 || rest == pid.c_str() || *rest) return;
  if (children().contains(static_cast<pid_t>(id))) ::kill(-static_cast<pid_t>(id), SIGKILL);
}

void end_children() {
  for (const auto& [pid, end] : children())
    ::kill(-pid, SIGKILL);
}

void end_group(const std::string& pid, std::uint64_t start) {
  char* rest = nullptr;
  const long id = std::strtol(pid.c_str(), &rest, 10);
  if (id <= 1 || rest == pid.c_str() || *rest) return;
  if (process_start_ticks(id) == start && getpgid(static_cast<pid_t>(id)) == static_cast<pid_t>(id))
    ::kill(-static_cast<pid_t>(id), SIGKILL);
}

std::optional<std::uint64_t> process_start_ticks(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!stat || !std::getline(stat, text)) return std::nullopt;
  // The program's name, in parentheses, may hold spaces and parentheses itself: the fields
  // are counted from its last closing one. The start time is the 22nd field.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  for (int i = 3; i <= 22; ++i)
    if (!(fields >> field)) return std::nullopt;
  try {
    return std::stoull(field);
  } catch (...) {
    return std::nullopt;
  }
}

} // namespace kv::shell::gtk
