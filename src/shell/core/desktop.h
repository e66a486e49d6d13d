#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "shell/core/capability.h"
#include "shell/core/context.h"
#include "shell/core/launcher_entry.h"

namespace kv::shell {

// The platform calls behind the shell's plugins and windowing services. The services in
// shell/core read the arguments, check the scopes and shape the answers; a windowing system
// implements only these hooks. Paths handed to a hook are native paths that passed every
// check. Hooks are called on the main thread, except the file hooks, which run on a worker.
class Desktop {
public:
  virtual ~Desktop() = default;

  // ---- dialogs
  enum class ChooserKind { Open, OpenFolder, Save };
  struct FileFilter {
    std::string name;
    std::vector<std::string> extensions; // without the dot
  };
  struct FileChooser {
    ChooserKind kind = ChooserKind::Open;
    std::string title;
    std::vector<FileFilter> filters;
    std::string default_path; // native; empty for none
    bool multiple = false;
  };
  // Shows a file chooser over the caller's window; `done` gets the chosen files, or nothing
  // when the user cancelled.
  virtual void choose_files_impl(const CallOrigin& origin, const FileChooser& chooser,
                                 std::function<void(std::optional<std::vector<std::string>>)> done) = 0;

  enum class MessageKind { Info, Warning, Error, Question };
  enum class MessageButtons { Ok, YesNo, OkCancel };
  struct Message {
    MessageKind kind = MessageKind::Info;
    MessageButtons buttons = MessageButtons::Ok;
    std::string title;
    std::string text;
  };
  // Shows a message box over the caller's window; `done` gets whether the user agreed (yes
  // or OK). `done` may be empty: nobody waits for the answer.
  virtual void show_message_impl(const CallOrigin& origin, const Message& message,
                                 std::function<void(bool agreed)> done) = 0;
  struct Question {
    MessageKind kind = MessageKind::Question;
    std::string title;
    std::string text;
    std::vector<std::string> buttons; // labels, in the order shown; the first is the default
    std::string tag;                  // names the question for withdraw_question_impl; may be empty
  };
  // Asks a question with buttons of its own over the caller's window; `done` gets the index of
  // the chosen button, or nothing when the box was closed without a choice (Escape).
  virtual void ask_impl(const CallOrigin& origin, const Question& question,
                        std::function<void(std::optional<std::size_t> chosen)> done) = 0;
  // Closes the open questions of that tag as if closed without a choice: what they asked about
  // is over. Nothing happens when none is open.
  virtual void withdraw_question_impl(const std::string& tag) = 0;

  // ---- child processes and links
  struct ChildListener {
    std::function<void(const char* stream, std::string line)> line; // stream: "stdout"/"stderr"
    // After the lines of each piece of a stream read at once (may be empty).
    std::function<void(const char* stream)> read;
    std::function<void(int code)> exit; // a child that did not exit by itself reports 1
  };
  // Starts `file` in `folder` with both outputs read line by line, each line cut at
  // child_line_bytes (shell/core/output_lines.h); gives the child's process id as text.
  virtual Result<std::string> start_child_impl(const std::string& file, const std::string& folder,
                                               ChildListener listener) = 0;
  // Ends the child's whole process group, what it started included.
  virtual void kill_child_impl(const std::string& pid) = 0;
  // When the process `pid` started, as the system counts it: tells it from a later process
  // given the same id. None for a process that is not there.
  virtual std::optional<std::uint64_t> process_start_impl(const std::string& pid) = 0;
  // Ends the process group led by `pid`, a child of an earlier start of the program, if its
  // leader is still the process that started at `start`.
  virtual void end_group_impl(const std::string& pid, std::uint64_t start) = 0;
  // Hands an address to the system's default handler. A failure may have an empty text.
  virtual Result<> open_address_impl(const std::string& uri) = 0;
  virtual bool is_folder_impl(const std::string& path) = 0;
  // Shows a folder in the system's file manager. A failure may have an empty text.
  virtual Result<> show_folder_impl(const std::string& path) = 0;
  // Runs a script in the page of window `label`.
  virtual Result<> run_script_impl(const std::string& label, const std::string& script) = 0;

  // ---- files (called on a worker)
  struct FolderEntry {
    std::string name;
    bool is_folder = false;
    bool is_file = false;
    bool is_link = false;
  };
  virtual bool exists_impl(const std::string& path) = 0;
  // A folder that exists already is what was asked for when `parents` is set.
  virtual Result<> make_folder_impl(const std::string& path, bool parents) = 0;
  virtual Result<std::string> read_file_impl(const std::string& path) = 0;
  virtual Result<> write_file_impl(const std::string& path, const std::string& contents) = 0;
  virtual Result<> remove_impl(const std::string& path, bool recursive) = 0;
  virtual Result<std::vector<FolderEntry>> read_folder_impl(const std::string& path) = 0;
  // Runs `work` on a worker thread and then `done` with its result on the main thread.
  virtual void run_in_worker_impl(std::function<Result<std::string>()> work,
                                  std::function<void(Result<std::string>)> done) = 0;

  // ---- windows
  virtual std::vector<std::string> window_labels_impl() = 0;
  virtual bool has_window_impl(const std::string& label) = 0;
  enum class WindowAction { Minimize, Maximize, Unmaximize, ToggleMaximize, Close, Focus, StartDragging };
  virtual void window_action_impl(const std::string& label, WindowAction action) = 0;
  virtual void set_window_size_impl(const std::string& label, int width, int height) = 0;
  // The colour scheme of the page in window `label`: its dialogs and message boxes follow it.
  virtual void set_color_scheme_impl(const std::string& label, bool dark) = 0;
  struct WindowState {
    bool maximized = false, minimized = false, fullscreen = false, focused = false;
    bool decorated = false, resizable = false, visible = false;
    std::string title;
    int scale_factor = 1;
    int width = 0, height = 0;
  };
  virtual WindowState window_state_impl(const std::string& label) = 0;
  virtual Result<> create_window_impl(const WindowConfig& config) = 0;
  // Shows the application's progress on its launcher entry (or hides it); with no desktop
  // session to tell, nothing happens.
  virtual void set_progress_impl(const LauncherUpdate& update) = 0;

  // ---- well-known folders
  enum class KnownFolder { Documents, Home, Temp, AppData };
  virtual std::string known_folder_impl(KnownFolder folder) = 0;
};

} // namespace kv::shell
