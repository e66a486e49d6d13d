/*
 * Serves four groups of page calls on GTK and GLib: native file and message dialogs, child
 * processes and address opening, file system work, and showing folders. Each plugin's handle
 * returns false for an operation it does not own and true once it has answered or arranged an
 * answer, always given as JSON text to the call's responder. Dialogs and children answer later
 * from GLib signal or async callbacks, which take ownership of a heap object carrying the
 * responder or key. File work runs through run_in_worker and answers from its second function.
 * Started children live in one map keyed by their pid text, shared by kill, the exit callback and
 * end_children.
 */
#include <csignal>
#include <cstdlib>
#include <map>
#include <sys/types.h>

#include "base/json_writer.h"
#include "shell/core/dialog_answers.h"
#include "shell/core/process.h"
#include "shell/gtk/gtk_shell.h"

namespace kv::shell::gtk {

namespace {

// Gives `text` as a quoted, escaped JSON string, the form in which strings are pasted into scripts
// and replies.
std::string json_text(std::string_view text) {
  std::string out;
  write_json_string(out, text);
  return out;
}

// Takes ownership of `error`: returns its message and frees it, or returns `fallback` when there
// is none, so callers must not touch `error` afterwards.
std::string gerror_text(GError* error, std::string_view fallback) {
  std::string text = error ? error->message : std::string(fallback);
  if (error) g_error_free(error);
  return text;
}

// Copies the argument only when it is present and a string; a number or null counts as missing and
// leaves `out` untouched.
bool string_arg(const PluginCall& call, const char* key, std::string& out) {
  if (!call.args.contains(key) || !call.args[key].is_string()) return false;
  out = call.args[key].get<std::string>();
  return true;
}

// ---- native dialogs ---------------------------------------------------------------------------

void add_filters(GtkFileChooser* chooser, const nlohmann::json& filters) {
  // Anything but an array adds no filters. Each entry becomes one named filter with a "*.ext"
  // pattern per string extension, e.g. {"name":"Images","extensions":["png","jpg"]} gives *.png
  // and *.jpg; non-string extensions are skipped and a missing name gives an empty one.
  if (!filters.is_array()) return;
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.value("name", std::string()).c_str());
    for (const auto& ext : f.value("extensions", nlohmann::json::array()))
      if (ext.is_string()) gtk_file_filter_add_pattern(filter, ("*." + ext.get<std::string>()).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Carries the responder from handle to on_chooser_response across the open dialog; allocated in
// handle and freed by the callback.
struct ChooserJob {
  Responder responder;
  bool multiple = false;
};

// The unique_ptr frees the job on every path. Any response but accept answers null; multiple mode
// answers a JSON array of paths, single mode one JSON string or null. The final unref drops the
// reference from gtk_file_chooser_native_new.
void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<ChooserJob> job(static_cast<ChooserJob*>(data));
  if (response != GTK_RESPONSE_ACCEPT) {
    job->responder.resolve("null");
  } else if (job->multiple) {
    nlohmann::json list = nlohmann::json::array();
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* it = files; it; it = it->next) {
      // Each name is copied into the list before it is freed.
      list.push_back(static_cast<char*>(it->data));
      g_free(it->data);
    }
    g_slist_free(files);
    job->responder.resolve(list.dump());
  } else {
    char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    job->responder.resolve(file ? json_text(file) : "null");
    g_free(file);
  }
  g_object_unref(dialog);
}

// Scripted dialog answers exist only in a run with --automation that names an answer file.
DialogAnswers* scripted_answers() {
  // Decided once, on the first dialog call: the automation flag and the environment variable are
  // read then, and later changes have no effect. In ordinary runs this gives nullptr.
  static std::optional<DialogAnswers> answers = []() -> std::optional<DialogAnswers> {
    const char* file = std::getenv("KELVARA_DIALOG_ANSWERS");
    if (!runtime().automation || !file || !*file) return std::nullopt;
    return DialogAnswers(file);
  }();
  return answers ? &*answers : nullptr;
}

class DialogPlugin final : public Plugin {
public:
  std::string_view name() const override { return "dialog"; }
  std::string init(App&, const nlohmann::json&) override { return {}; }
  bool handle(PluginCall& call) override {
    const auto& op = call.operation;
    if (op == "open" || op == "save") {
      const bool save = op == "save";
      if (DialogAnswers* answers = scripted_answers()) {
        // Each open or save is recorded while scripted answers are active; a queued answer
        // replaces the dialog entirely, and once none is left the real dialog opens.
        answers->record({{"op", op}, {"options", call.args}});
        if (auto answer = answers->take()) return call.responder.resolve(*answer), true;
      }
      // The directory option applies only to open; a save always picks a file.
      const bool directory = !save && call.args.value("directory", false);
      const auto action =
          save ? GTK_FILE_CHOOSER_ACTION_SAVE
               : (directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN);
      const std::string title = call.args.value("title", std::string(save ? "Save" : "Open"));
      GtkFileChooserNative* dialog =
          gtk_file_chooser_native_new(title.c_str(), caller_window(call.origin), action, nullptr, nullptr);
      auto* chooser = GTK_FILE_CHOOSER(dialog);
      add_filters(chooser, call.args.value("filters", nlohmann::json()));
      if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      std::string default_path;
      // An existing folder becomes the starting folder. For save, a file path sets the folder when
      // it exists and prefills the name, e.g. /home/u/out.csv with /home/u present gives folder
      // /home/u and name out.csv. For open, the file is preselected.
      if (string_arg(call, "defaultPath", default_path) && !default_path.empty()) {
        const std::string path = native_path(default_path);
        if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) {
          gtk_file_chooser_set_current_folder(chooser, path.c_str());
        } else if (save) {
          char* dir = g_path_get_dirname(path.c_str());
          char* base = g_path_get_basename(path.c_str());
          if (g_file_test(dir, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, dir);
          gtk_file_chooser_set_current_name(chooser, base);
          g_free(dir);
          g_free(base);
        } else {
          gtk_file_chooser_set_filename(chooser, path.c_str());
        }
      }
      const bool multiple = !save && call.args.value("multiple", false);
      gtk_file_chooser_set_select_multiple(chooser, multiple);
      // The responder moves into the job here, so call.responder is not used after this point; the
      // dialog answers through on_chooser_response.
      auto* job = new ChooserJob{std::move(call.responder), multiple};
      g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), job);
      gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
      return true;
    }
    if (op == "message" || op == "ask" || op == "confirm") {
      std::string text;
      if (!string_arg(call, "message", text)) return call.responder.reject("message missing"), true;
      // These calls are recorded but take no scripted answer, so the dialog is always shown.
      if (DialogAnswers* answers = scripted_answers()) answers->record({{"op", op}, {"message", text}});
      const std::string kind = call.args.value("kind", std::string("info"));
      // An error or warning kind wins; otherwise message is info and ask or confirm is a question,
      // e.g. confirm with kind "info" gives a question dialog.
      const auto type = kind == "error"     ? GTK_MESSAGE_ERROR
                        : kind == "warning" ? GTK_MESSAGE_WARNING
                        : op == "message"   ? GTK_MESSAGE_INFO
                                            : GTK_MESSAGE_QUESTION;
      const auto buttons = op == "message" ? GTK_BUTTONS_OK
                           : op == "ask"   ? GTK_BUTTONS_YES_NO
                                           : GTK_BUTTONS_OK_CANCEL;
      // The "%s" format keeps the page's text from being read as a format string.
      GtkWidget* dialog = gtk_message_dialog_new(caller_window(call.origin), GTK_DIALOG_DESTROY_WITH_PARENT,
                                                 type, buttons, "%s", text.c_str());
      const std::string title = call.args.value("title", std::string("Kelvara"));
      gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
      if (op == "message") {
        // Stands in for a page's alert: shown, and the page does not wait for it.
        g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
        gtk_widget_show_all(dialog);
        call.responder.resolve("null");
        return true;
      }
      auto* job = new Responder(std::move(call.responder));
      // The callback adopts the responder and answers true for Yes (ask) or OK (confirm); No,
      // Cancel or closing the dialog answers false.
      g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                         std::unique_ptr<Responder> r(static_cast<Responder*>(data));
                         r->resolve(response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK ? "true"
                                                                                                : "false");
                         gtk_widget_destroy(GTK_WIDGET(d));
                       }),
                       job);
      gtk_widget_show_all(dialog);
      return true;
    }
    return false;
  }
};

// ---- shell: child processes and links ---------------------------------------------------------

struct Child {
  // The map entry holds the reference from spawning until on_child_exit drops it; window and
  // channel address the page's child messages.
  GSubprocess* process = nullptr;
  std::string window;
  std::string channel;
};

std::map<std::string, Child>& children() {
  // Keyed by the identifier text GLib gives for the process; kill turns a numeric pid into the
  // same text to look it up.
  static std::map<std::string, Child> map; // by pid text
  return map;
}

// Adopts the heap pid text from wait_async, works out the exit code, takes the child out of the
// map and sends the page a close event with that code and a null signal.
void on_child_exit(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::string> pid(static_cast<std::string*>(data));
  auto* process = G_SUBPROCESS(source);
  g_subprocess_wait_finish(process, result, nullptr);
  // A child that did not exit by itself (killed) reports 1.
  const int code = g_subprocess_get_if_exited(process) ? g_subprocess_get_exit_status(process) : 1;
  auto it = children().find(*pid);
  if (it == children().end()) return;
  // Copied because erasing the entry destroys it before the message is built.
  const Child child = it->second;
  children().erase(it);
  nlohmann::json message{{"event", "close"}, {"code", code}, {"signal", nullptr}};
  deliver_to_page(child.window, "window.__kelvara&&window.__kelvara.child(" + json_text(child.channel) + "," +
                                    message.dump() + ")");
  g_object_unref(process);
}

// Reads one output stream of a child line by line and hands each line to the page that
// started it; the pages act only on the child's end, so lines are for whoever listens.
struct OutputReader {
  // A reference owned by the reader, dropped when the stream ends.
  GDataInputStream* in;
  std::string window;
  std::string channel;
  // "stdout" or "stderr", string literals that outlive every reader.
  const char* kind;
};

void read_next_line(OutputReader* reader);

// One read per stream is outstanding at a time: each line goes to the page as
// {"event":kind,"line":...}, then the next read is queued, so lines keep their order. The reader
// and its stream are freed when a read gives no line.
void on_output_line(GObject* source, GAsyncResult* result, gpointer data) {
  auto* reader = static_cast<OutputReader*>(data);
  gsize length = 0;
  char* line =
      g_data_input_stream_read_line_finish_utf8(G_DATA_INPUT_STREAM(source), result, &length, nullptr);
  if (!line) { // end of output, or not text
    g_object_unref(reader->in);
    delete reader;
    return;
  }
  // The length from the finish call builds the line's text; the line ending is not part of it.
  nlohmann::json message{{"event", reader->kind}, {"line", std::string(line, length)}};
  g_free(line);
  deliver_to_page(reader->window, "window.__kelvara&&window.__kelvara.child(" + json_text(reader->channel) +
                                      "," + message.dump() + ")");
  read_next_line(reader);
}

void read_next_line(OutputReader* reader) {
  g_data_input_stream_read_line_async(reader->in, G_PRIORITY_DEFAULT, nullptr, on_output_line, reader);
}

// A missing pipe starts no reader; otherwise the pipe is wrapped in a line reader and the first
// read is queued.
void read_output(GInputStream* pipe, const std::string& window, const std::string& channel,
                 const char* kind) {
  if (!pipe) return;
  read_next_line(new OutputReader{g_data_input_stream_new(pipe), window, channel, kind});
}

class ShellPlugin final : public Plugin {
public:
  std::string_view name() const override { return "shell"; }
  std::string init(App& app, const nlohmann::json&) override {
    app_ = &app;
    return {};
  }
  bool handle(PluginCall& call) override {
    const auto& op = call.operation;
    if (op == "spawn") {
      std::string program, cwd, channel, relative;
      // Program and working directory are required; the channel is optional and stays empty when
      // absent.
      if (!string_arg(call, "program", program)) return call.responder.reject("program missing"), true;
      if (!string_arg(call, "cwd", cwd)) return call.responder.reject("working directory missing"), true;
      string_arg(call, "channel", channel);
      const auto& ctx = app_->context();
      const nlohmann::json args = call.args.value("args", nlohmann::json());
      // resolve_sidecar gives refusal text, or empty and fills `relative`; the started file is
      // that path under the executable's folder.
      if (auto refused = resolve_sidecar(ctx.capability, ctx.config.external_bin, program, args, relative);
          !refused.empty())
        return call.responder.reject(refused), true;
      const std::string file = executable_dir() + "/" + relative;
      // Both outputs are piped so that read_output can forward them line by line.
      GSubprocessLauncher* launcher = g_subprocess_launcher_new(
          GSubprocessFlags(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE));
      const std::string dir = native_path(cwd);
      g_subprocess_launcher_set_cwd(launcher, dir.c_str());
      GError* error = nullptr;
      const char* argv[] = {file.c_str(), nullptr};
      // GLib changes into the working directory in the child; a missing folder is a start error.
      GSubprocess* process = nullptr;
      if (!g_file_test(dir.c_str(), G_FILE_TEST_IS_DIR))
        error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "working directory not found: %s", cwd.c_str());
      else
        process = g_subprocess_launcher_spawnv(launcher, argv, &error);
      // The launcher is released whether or not the start succeeded; the new process keeps no need
      // of it.
      g_object_unref(launcher);
      if (!process)
        return call.responder.reject(gerror_text(error, "the program could not be started")), true;
      // The pid text is both the answer and the map key; the map keeps spawnv's reference to the
      // process.
      const std::string pid = g_subprocess_get_identifier(process);
      children()[pid] = Child{process, call.origin.window_label, channel};
      read_output(g_subprocess_get_stdout_pipe(process), call.origin.window_label, channel, "stdout");
      read_output(g_subprocess_get_stderr_pipe(process), call.origin.window_label, channel, "stderr");
      // The heap copy of the pid reaches on_child_exit, which frees it; output readers and the
      // wait run side by side.
      g_subprocess_wait_async(process, nullptr, on_child_exit, new std::string(pid));
      call.responder.resolve(pid);
      return true;
    }
    if (op == "kill") {
      // The pid must be a JSON integer, e.g. 4242, looked up as "4242".
      if (!call.args.contains("pid") || !call.args["pid"].is_number_integer())
        return call.responder.reject("pid missing"), true;
      // Only children this shell started can be killed.
      auto it = children().find(std::to_string(call.args["pid"].get<long long>()));
      if (it == children().end()) return call.responder.reject("no such child process"), true;
      // The answer comes at once; the child's end reaches the page later as its close event, with
      // code 1.
      g_subprocess_force_exit(it->second.process);
      call.responder.resolve("null");
      return true;
    }
    if (op == "open") {
      std::string url;
      if (!string_arg(call, "url", url)) return call.responder.reject("address missing"), true;
      // The address is checked against the configured pattern before the desktop's default handler
      // gets it.
      if (!url_allowed(app_->context().config.open_url_pattern, url))
        return call.responder.reject("Address not allowed: " + url), true;
      GError* error = nullptr;
      if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error))
        return call.responder.reject(gerror_text(error, "cannot open the address")), true;
      call.responder.resolve("null");
      return true;
    }
    return false;
  }

private:
  App* app_ = nullptr;
};

// ---- file system ------------------------------------------------------------------------------

bool remove_tree(GFile* file, GError** error) {
  // Removes depth first. Entries are listed without following links, so a link to a folder is
  // deleted as a link rather than entered. A folder that cannot be listed is still deleted itself.
  // The first failure stops the walk and leaves `error` set.
  GFileEnumerator* children =
      g_file_enumerate_children(file, G_FILE_ATTRIBUTE_STANDARD_NAME "," G_FILE_ATTRIBUTE_STANDARD_TYPE,
                                G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, nullptr);
  if (children) {
    GFileInfo* info = nullptr;
    while ((info = g_file_enumerator_next_file(children, nullptr, nullptr))) {
      GFile* child = g_file_get_child(file, g_file_info_get_name(info));
      const bool ok = g_file_info_get_file_type(info) == G_FILE_TYPE_DIRECTORY
                          ? remove_tree(child, error)
                          : g_file_delete(child, nullptr, error);
      g_object_unref(child);
      g_object_unref(info);
      if (!ok) {
        g_object_unref(children);
        return false;
      }
    }
    g_object_unref(children);
  }
  return g_file_delete(file, nullptr, error);
}

class FsPlugin final : public Plugin {
public:
  std::string_view name() const override { return "fs"; }
  std::string init(App& app, const nlohmann::json&) override {
    app_ = &app;
    return {};
  }
  bool handle(PluginCall& call) override {
    // Operations not in this list return false so that another plugin may take them.
    static const char* ops[] = {"exists",         "mkdir",  "read_dir",       "read_file",
                                "read_text_file", "remove", "write_text_file"};
    const auto& op = call.operation;
    if (std::find(std::begin(ops), std::end(ops), op) == std::end(ops)) return false;
    std::string path;
    if (!string_arg(call, "path", path)) return call.responder.reject("path missing"), true;
    const auto& cap = app_->context().capability;
    // Every operation must pass the fs scope; remove must also pass the fs_remove scope.
    std::string refused = check_path(cap.fs, path);
    if (refused.empty() && op == "remove") refused = check_path(cap.fs_remove, path);
    if (!refused.empty()) return call.responder.reject(refused), true;
    std::string contents;
    if (op == "write_text_file" && !string_arg(call, "contents", contents))
      return call.responder.reject("contents missing"), true;
    const bool recursive = call.args.value("recursive", false);
    // The moved responder is kept behind a shared pointer, so the answering function captures a
    // copyable pointer.
    auto responder = std::make_shared<Responder>(std::move(call.responder));
    run_in_worker(
        [op, path, contents = std::move(contents), recursive](bool& ok) -> std::string {
          GFile* file = g_file_new_for_path(native_path(path).c_str());
          GError* error = nullptr;
          std::string reply = "null";
          ok = true;
          if (op == "exists") {
            reply = g_file_query_exists(file, nullptr) ? "true" : "false";
          } else if (op == "mkdir") {
            // Without recursive, an existing folder is a failure.
            ok = recursive ? g_file_make_directory_with_parents(file, nullptr, &error)
                           : g_file_make_directory(file, nullptr, &error);
            // An existing folder is what was asked for.
            if (!ok && recursive && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_EXISTS) &&
                g_file_query_file_type(file, G_FILE_QUERY_INFO_NONE, nullptr) == G_FILE_TYPE_DIRECTORY) {
              g_clear_error(&error);
              ok = true;
            }
          } else if (op == "read_text_file" || op == "read_file") {
            char* data = nullptr;
            gsize size = 0;
            ok = g_file_load_contents(file, nullptr, &data, &size, nullptr, &error);
            if (ok && op == "read_text_file") {
              // Invalid UTF-8 fails with a message of its own and no GError, which the error
              // handling below keeps as the rejection text.
              if (!g_utf8_validate(data, gssize(size), nullptr)) {
                ok = false;
                reply = "the file is not valid UTF-8 text: " + path;
              } else {
                reply = json_text(std::string_view(data, size));
              }
            } else if (ok) {
              // Bytes go out as numbers 0 to 255, e.g. the content "AB" gives [65,66].
              nlohmann::json bytes = nlohmann::json::array();
              for (gsize i = 0; i < size; ++i)
                bytes.push_back(static_cast<unsigned char>(data[i]));
              reply = bytes.dump();
            }
            g_free(data);
          } else if (op == "write_text_file") {
            // Writes the whole contents at once, creating the file or replacing it, with no
            // backup.
            ok = g_file_replace_contents(file, contents.data(), contents.size(), nullptr, FALSE,
                                         G_FILE_CREATE_NONE, nullptr, nullptr, &error);
          } else if (op == "remove") {
            ok = recursive ? remove_tree(file, &error) : g_file_delete(file, nullptr, &error);
          } else if (op == "read_dir") {
            GFileEnumerator* it = g_file_enumerate_children(
                file, G_FILE_ATTRIBUTE_STANDARD_NAME "," G_FILE_ATTRIBUTE_STANDARD_TYPE,
                G_FILE_QUERY_INFO_NONE, nullptr, &error);
            ok = it != nullptr;
            if (ok) {
              nlohmann::json list = nlohmann::json::array();
              while (GFileInfo* info = g_file_enumerator_next_file(it, nullptr, nullptr)) {
                const auto type = g_file_info_get_file_type(info);
                // Each entry gives its name and three type flags; a type other than these three
                // gives all three false.
                list.push_back({{"name", g_file_info_get_name(info)},
                                {"isDirectory", type == G_FILE_TYPE_DIRECTORY},
                                {"isFile", type == G_FILE_TYPE_REGULAR},
                                {"isSymlink", type == G_FILE_TYPE_SYMBOLIC_LINK}});
                g_object_unref(info);
              }
              g_object_unref(it);
              reply = list.dump();
            }
          }
          g_object_unref(file);
          // A failure with a GError answers its message; a failure without one keeps the reply set
          // above; an error left after success is freed.
          if (!ok && error)
            reply = gerror_text(error, "");
          else if (error)
            g_error_free(error);
          return reply;
        },
        [responder](bool ok, std::string reply) {
          // The worker's flag chooses between resolving and rejecting with the same text.
          if (ok)
            responder->resolve(std::move(reply));
          else
            responder->reject(std::move(reply));
        });
    return true;
  }

private:
  App* app_ = nullptr;
};

// ---- opener -----------------------------------------------------------------------------------

class OpenerPlugin final : public Plugin {
public:
  std::string_view name() const override { return "opener"; }
  std::string init(App& app, const nlohmann::json&) override {
    app_ = &app;
    return {};
  }
  bool handle(PluginCall& call) override {
    // open_path is the only operation; any other is left to other plugins.
    if (call.operation != "open_path") return false;
    std::string path;
    if (!string_arg(call, "path", path)) return call.responder.reject("path missing"), true;
    if (auto refused = check_path(app_->context().capability.opener, path); !refused.empty())
      return call.responder.reject(refused), true;
    GFile* file = g_file_new_for_path(native_path(path).c_str());
    // Only folders are shown: a file or a program handed over here is never opened or run.
    const bool folder =
        g_file_query_file_type(file, G_FILE_QUERY_INFO_NONE, nullptr) == G_FILE_TYPE_DIRECTORY;
    // The address is taken before the file object is released.
    char* uri = g_file_get_uri(file);
    g_object_unref(file);
    if (!folder) {
      g_free(uri);
      return call.responder.reject("Not a folder: " + path), true;
    }
    GError* error = nullptr;
    // The folder is shown by the desktop's default handler for its file address.
    const bool ok = g_app_info_launch_default_for_uri(uri, nullptr, &error);
    g_free(uri);
    if (!ok) return call.responder.reject(gerror_text(error, "cannot show the folder")), true;
    call.responder.resolve("null");
    return true;
  }

private:
  App* app_ = nullptr;
};

} // namespace

// Runs at shutdown over every child still in the map, turning its pid text back into a number for
// kill; a child without an identifier is skipped.
void end_children() {
  // Signalled here and now: GLib's own kill is handed to its worker thread, which would not
  // run any more once the process exits.
  for (auto& [pid, child] : children())
    if (const char* id = g_subprocess_get_identifier(child.process))
      ::kill(static_cast<pid_t>(std::atol(id)), SIGKILL);
}

// Each factory gives one plugin behind the Plugin interface; plugins that need the App receive it
// in init.
std::unique_ptr<Plugin> make_dialog_plugin() {
  return std::make_unique<DialogPlugin>();
}
std::unique_ptr<Plugin> make_shell_plugin() {
  return std::make_unique<ShellPlugin>();
}
std::unique_ptr<Plugin> make_fs_plugin() {
  return std::make_unique<FsPlugin>();
}
std::unique_ptr<Plugin> make_opener_plugin() {
  return std::make_unique<OpenerPlugin>();
}

} // namespace kv::shell::gtk
