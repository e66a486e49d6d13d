#include <cstdlib>
#include <map>
#include <memory>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "base/files.h"
#include "base/regular_file.h"
#include "base/trees.h"
#include "shell/core/save_name.h"
#include "shell/gtk/child_processes.h"
#include "shell/gtk/gobject_ref.h"
#include "shell/gtk/gtk_shell.h"
#include "shell/gtk/launcher_bus.h"

namespace kv::shell::gtk {

namespace {

// The one error form of this adapter: a GLib error becomes the failure of the hook, and is
// freed; no error gives a failure without words, which the service words itself.
Failure failure_of(GError* error) {
  Failure failure{error ? error->message : ""};
  if (error) g_error_free(error);
  return failure;
}

Result<> done_or_failure(bool ok, GError* error) {
  if (ok) {
    if (error) g_error_free(error);
    return Done{};
  }
  return failure_of(error);
}

// ---- native dialogs ---------------------------------------------------------------------------

// The colour scheme each window's page asked for; a window that never said is dark, as the
// pages start.
std::map<std::string, bool>& dark_schemes() {
  static std::map<std::string, bool> schemes; // by window label
  return schemes;
}

// GTK 3 draws every window in one variant, so a dialog takes its caller's just before it shows.
void follow_scheme_of(const CallOrigin& origin) {
  const auto it = dark_schemes().find(origin.window_label);
  const gboolean dark = it == dark_schemes().end() || it->second;
  g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", dark, nullptr);
}

// A box or chooser belongs to the window that asked: it keeps the keys and clicks from that
// window until it closes, stays above it and opens over its middle.
void hold_over(GtkWindow* dialog, GtkWindow* parent) {
  if (parent) gtk_window_set_transient_for(dialog, parent);
  gtk_window_set_modal(dialog, TRUE);
  gtk_window_set_destroy_with_parent(dialog, TRUE);
  gtk_window_set_position(dialog, parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
}

GtkMessageType message_type(Desktop::MessageKind kind) {
  using Kind = Desktop::MessageKind;
  return kind == Kind::Error     ? GTK_MESSAGE_ERROR
         : kind == Kind::Warning ? GTK_MESSAGE_WARNING
         : kind == Kind::Info    ? GTK_MESSAGE_INFO
                                 : GTK_MESSAGE_QUESTION;
}

struct ChooserJob {
  std::function<void(std::optional<std::vector<std::string>>)> done;
  bool multiple = false;
  bool save = false;
  // The extensions of each filter the chooser offers.
  std::vector<std::pair<GtkFileFilter*, std::vector<std::string>>> filters;
};

void finish_chooser(GtkDialog* dialog, ChooserJob* job, std::optional<std::vector<std::string>> chosen) {
  std::unique_ptr<ChooserJob> owned(job);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  owned->done(std::move(chosen));
}

struct ReplaceJob {
  GtkDialog* chooser;
  ChooserJob* job;
  std::string path;
};

void on_replace_response(GtkDialog* box, gint response, gpointer data) {
  std::unique_ptr<ReplaceJob> replace(static_cast<ReplaceJob*>(data));
  gtk_widget_destroy(GTK_WIDGET(box));
  if (response == GTK_RESPONSE_ACCEPT)
    finish_chooser(replace->chooser, replace->job, std::vector<std::string>{replace->path});
}

// The platform's own question before a file is replaced, asked over the chooser without a loop
// of its own: replaced, the chooser answers the path; declined, it stays open for another name.
void ask_to_replace(ReplaceJob* replace) {
  GtkDialog* chooser = replace->chooser;
  const std::string& path = replace->path;
  char* name = g_path_get_basename(path.c_str());
  char* folder = g_path_get_dirname(path.c_str());
  char* folder_name = g_path_get_basename(folder);
  GtkWidget* box =
      gtk_message_dialog_new(GTK_WINDOW(chooser), GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE,
                             "A file named \u201c%s\u201d already exists. Do you want to replace it?", name);
  gtk_message_dialog_format_secondary_text(
      GTK_MESSAGE_DIALOG(box),
      "The file already exists in \u201c%s\u201d. Replacing it will overwrite its contents.", folder_name);
  g_free(name);
  g_free(folder);
  g_free(folder_name);
  hold_over(GTK_WINDOW(box), GTK_WINDOW(chooser));
  gtk_dialog_add_button(GTK_DIALOG(box), "_Cancel", GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(box), "_Replace", GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL);
  g_signal_connect(box, "response", G_CALLBACK(on_replace_response), replace);
  gtk_window_present(GTK_WINDOW(box));
}

void on_chooser_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* job = static_cast<ChooserJob*>(data);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  std::optional<std::vector<std::string>> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    chosen.emplace();
    if (job->multiple) {
      GSList* files = gtk_file_chooser_get_filenames(chooser);
      for (GSList* it = files; it; it = it->next)
        chosen->emplace_back(static_cast<char*>(it->data));
      g_slist_free_full(files, g_free);
    } else if (char* file = gtk_file_chooser_get_filename(chooser)) {
      chosen->emplace_back(file);
      g_free(file);
    }
    if (job->save && !chosen->empty()) {
      // The chooser's own confirmation saw only the typed name, not the one the filter makes.
      const std::string typed = chosen->front();
      GtkFileFilter* active = gtk_file_chooser_get_filter(chooser);
      for (const auto& [filter, extensions] : job->filters)
        if (filter == active) chosen->front() = with_filter_extension(typed, extensions);
      if (chosen->front() != typed && g_file_test(chosen->front().c_str(), G_FILE_TEST_EXISTS)) {
        g_signal_stop_emission_by_name(dialog, "response");
        // Asked once the chooser has finished handling the key or click that accepted it.
        auto* replace = new ReplaceJob{dialog, job, chosen->front()};
        g_idle_add(
            [](gpointer data) -> gboolean {
              auto* replace = static_cast<ReplaceJob*>(data);
              ask_to_replace(replace);
              return G_SOURCE_REMOVE;
            },
            replace);
        return;
      }
    }
  }
  finish_chooser(dialog, job, std::move(chosen));
}

void on_question_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<std::function<void(std::optional<std::size_t>)>> done(
      static_cast<std::function<void(std::optional<std::size_t>)>*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  // Escape and the window's close give a negative response: no choice.
  (*done)(response >= 0 ? std::optional<std::size_t>(response) : std::nullopt);
}

// The open questions that may be withdrawn, by their tags.
std::multimap<std::string, GtkWidget*>& tagged_questions() {
  static std::multimap<std::string, GtkWidget*> open;
  return open;
}

// A button label shown as it is: an underscore would mark a mnemonic.
std::string plain_label(const std::string& label) {
  std::string out;
  for (const char c : label) {
    if (c == '_') out += '_';
    out += c;
  }
  return out;
}

// ---- window moves -----------------------------------------------------------------------------

// The page asks for a move once its press has reached it, which on a busy machine can be after
// the pointer has travelled: the move starts from the press itself, so that the window keeps
// under the pointer the point that was pressed. With the button already up there is nothing to
// drag, and a move begun then would leave the window following the pointer.
void start_move(const WebWindow& win) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(win.window));
  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!gdk || !pointer) return;
  GdkModifierType held{};
  gdk_device_get_state(pointer, gdk, nullptr, &held);
  if (!(held & GDK_BUTTON1_MASK)) return;
  gint x = 0, y = 0;
  if (win.last_press) {
    x = win.last_press->x_root;
    y = win.last_press->y_root;
  } else {
    gdk_device_get_position(pointer, nullptr, &x, &y);
  }
  gtk_window_begin_move_drag(win.window, GDK_BUTTON_PRIMARY, x, y, GDK_CURRENT_TIME);
}

// ---- files ------------------------------------------------------------------------------------

GObjectRef<GFile> file_at(const std::string& path) {
  return GObjectRef<GFile>::adopt(g_file_new_for_path(path.c_str()));
}

// ---- worker -----------------------------------------------------------------------------------

struct WorkerJob {
  std::function<Result<std::string>()> work;
  std::function<void(Result<std::string>)> done;
  Result<std::string> result = Failure{};
};

class GtkDesktop final : public Desktop {
public:
  void choose_files_impl(const CallOrigin& origin, const FileChooser& request,
                         std::function<void(std::optional<std::vector<std::string>>)> done) override {
    const bool save = request.kind == ChooserKind::Save;
    const auto action = save
                            ? GTK_FILE_CHOOSER_ACTION_SAVE
                            : (request.kind == ChooserKind::OpenFolder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                                       : GTK_FILE_CHOOSER_ACTION_OPEN);
    follow_scheme_of(origin);
    // A chooser of its own rather than the native one, whose answer comes only once it has
    // closed: a save must look at the name with the filter's extension before it closes.
    GtkWidget* dialog = gtk_file_chooser_dialog_new(request.title.c_str(), caller_window(origin), action,
                                                    "_Cancel", GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open",
                                                    GTK_RESPONSE_ACCEPT, nullptr);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    hold_over(GTK_WINDOW(dialog), caller_window(origin));
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    auto* job = new ChooserJob{std::move(done), request.multiple, save, {}};
    for (const auto& f : request.filters) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.name.c_str());
      for (const auto& ext : f.extensions)
        gtk_file_filter_add_pattern(filter, ext == "*" ? "*" : ("*." + ext).c_str());
      gtk_file_chooser_add_filter(chooser, filter);
      job->filters.emplace_back(filter, f.extensions);
    }
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (const std::string& path = request.default_path; !path.empty()) {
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
    gtk_file_chooser_set_select_multiple(chooser, request.multiple);
    g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), job);
    gtk_window_present(GTK_WINDOW(dialog));
  }

  void show_message_impl(const CallOrigin& origin, const Message& message,
                         std::function<void(bool agreed)> done) override {
    const auto buttons = message.buttons == MessageButtons::Ok      ? GTK_BUTTONS_OK
                         : message.buttons == MessageButtons::YesNo ? GTK_BUTTONS_YES_NO
                                                                    : GTK_BUTTONS_OK_CANCEL;
    follow_scheme_of(origin);
    GtkWidget* dialog =
        gtk_message_dialog_new(caller_window(origin), GTK_DIALOG_MODAL, message_type(message.kind), buttons,
                               "%s", message.text.c_str());
    hold_over(GTK_WINDOW(dialog), caller_window(origin));
    gtk_window_set_title(GTK_WINDOW(dialog), message.title.c_str());
    if (!done) {
      g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    } else {
      auto* job = new std::function<void(bool)>(std::move(done));
      g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                         std::unique_ptr<std::function<void(bool)>> done(
                             static_cast<std::function<void(bool)>*>(data));
                         (*done)(response == GTK_RESPONSE_YES || response == GTK_RESPONSE_OK);
                         gtk_widget_destroy(GTK_WIDGET(d));
                       }),
                       job);
    }
    gtk_window_present(GTK_WINDOW(dialog));
  }

  void ask_impl(const CallOrigin& origin, const Question& question,
                std::function<void(std::optional<std::size_t>)> done) override {
    follow_scheme_of(origin);
    GtkWidget* dialog =
        gtk_message_dialog_new(caller_window(origin), GTK_DIALOG_MODAL, message_type(question.kind),
                               GTK_BUTTONS_NONE, "%s", question.text.c_str());
    hold_over(GTK_WINDOW(dialog), caller_window(origin));
    gtk_window_set_title(GTK_WINDOW(dialog), question.title.c_str());
    for (std::size_t i = 0; i < question.buttons.size(); ++i)
      gtk_dialog_add_button(GTK_DIALOG(dialog), plain_label(question.buttons[i]).c_str(),
                            static_cast<gint>(i));
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
    g_signal_connect(dialog, "response", G_CALLBACK(on_question_response),
                     new std::function<void(std::optional<std::size_t>)>(std::move(done)));
    if (!question.tag.empty()) {
      tagged_questions().emplace(question.tag, dialog);
      g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget* gone, gpointer) {
                         auto& open = tagged_questions();
                         std::erase_if(open, [gone](const auto& entry) { return entry.second == gone; });
                       }),
                       nullptr);
    }
    gtk_window_present(GTK_WINDOW(dialog));
  }

  void withdraw_question_impl(const std::string& tag) override {
    std::vector<GtkWidget*> open;
    const auto [first, last] = tagged_questions().equal_range(tag);
    for (auto it = first; it != last; ++it)
      open.push_back(it->second);
    // Answered as a box closed without a choice; each destroys itself and leaves the map.
    for (GtkWidget* dialog : open)
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_DELETE_EVENT);
  }

  Result<std::string> start_child_impl(const std::string& file, const std::string& folder,
                                       ChildListener listener) override {
    return start_child(file, folder, std::move(listener));
  }

  void kill_child_impl(const std::string& pid) override { kill_child(pid); }

  std::optional<std::uint64_t> process_start_impl(const std::string& pid) override {
    return process_start_ticks(std::atol(pid.c_str()));
  }

  void end_group_impl(const std::string& pid, std::uint64_t start) override { end_group(pid, start); }

  Result<> open_address_impl(const std::string& uri) override {
    GError* error = nullptr;
    const bool ok = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
    return done_or_failure(ok, error);
  }

  bool is_folder_impl(const std::string& path) override {
    auto file = file_at(path);
    return g_file_query_file_type(file.get(), G_FILE_QUERY_INFO_NONE, nullptr) == G_FILE_TYPE_DIRECTORY;
  }

  Result<> show_folder_impl(const std::string& path) override {
    char* uri = g_file_get_uri(file_at(path).get());
    if (!uri) return Failure{""};
    auto shown = open_address_impl(uri);
    g_free(uri);
    return shown;
  }

  Result<> run_script_impl(const std::string& label, const std::string& script) override {
    return deliver_to_page(label, script);
  }

  bool exists_impl(const std::string& path) override {
    return g_file_query_exists(file_at(path).get(), nullptr);
  }

  Result<> make_folder_impl(const std::string& path, bool parents) override {
    auto file = file_at(path);
    GError* error = nullptr;
    bool ok = parents ? g_file_make_directory_with_parents(file.get(), nullptr, &error)
                      : g_file_make_directory(file.get(), nullptr, &error);
    // An existing folder is what was asked for.
    if (!ok && parents && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_EXISTS) &&
        g_file_query_file_type(file.get(), G_FILE_QUERY_INFO_NONE, nullptr) == G_FILE_TYPE_DIRECTORY) {
      g_clear_error(&error);
      ok = true;
    }
    return done_or_failure(ok, error);
  }

  Result<std::string> read_file_impl(const std::string& path) override {
    // A regular file only (a named pipe would hold the worker for good, a device would never
    // end), of a size that a page can take.
    auto bytes = read_regular_file(path, max_page_file_bytes);
    if (!bytes.ok()) return Failure{"cannot read " + path + ": " + bytes.error()};
    return bytes;
  }

  Result<> write_file_impl(const std::string& path, const std::string& contents) override {
    // Written beside the file and renamed over it: a full disk or a lost folder leaves the old
    // file as it was.
    return write_file_atomically(path, contents);
  }

  Result<> remove_impl(const std::string& path, bool recursive) override {
    // A tree is removed without following a link anywhere in it (base/trees.h).
    if (recursive) return remove_tree(path);
    GError* error = nullptr;
    const bool ok = g_file_delete(file_at(path).get(), nullptr, &error);
    return done_or_failure(ok, error);
  }

  Result<std::vector<FolderEntry>> read_folder_impl(const std::string& path) override {
    GError* error = nullptr;
    auto it = GObjectRef<GFileEnumerator>::adopt(g_file_enumerate_children(
        file_at(path).get(), G_FILE_ATTRIBUTE_STANDARD_NAME "," G_FILE_ATTRIBUTE_STANDARD_TYPE,
        G_FILE_QUERY_INFO_NONE, nullptr, &error));
    if (!it) return failure_of(error);
    std::vector<FolderEntry> entries;
    while (auto info =
               GObjectRef<GFileInfo>::adopt(g_file_enumerator_next_file(it.get(), nullptr, nullptr))) {
      const auto type = g_file_info_get_file_type(info.get());
      // Asked for, so always there; an entry without one is none the page could name.
      const char* name = g_file_info_get_name(info.get());
      if (!name) continue;
      entries.push_back({name, type == G_FILE_TYPE_DIRECTORY, type == G_FILE_TYPE_REGULAR,
                         type == G_FILE_TYPE_SYMBOLIC_LINK});
    }
    return entries;
  }

  void run_in_worker_impl(std::function<Result<std::string>()> work,
                          std::function<void(Result<std::string>)> done) override {
    auto* job = new WorkerJob{std::move(work), std::move(done)};
    GTask* task = g_task_new(
        nullptr, nullptr,
        [](GObject*, GAsyncResult*, gpointer data) {
          std::unique_ptr<WorkerJob> job(static_cast<WorkerJob*>(data));
          job->done(std::move(job->result));
        },
        job);
    g_task_set_task_data(task, job, nullptr);
    g_task_run_in_thread(task, [](GTask* t, gpointer, gpointer data, GCancellable*) {
      auto* job = static_cast<WorkerJob*>(data);
      try {
        job->result = job->work();
      } catch (const std::exception& e) {
        job->result = Failure{e.what()};
      }
      g_task_return_boolean(t, TRUE);
    });
    g_object_unref(task);
  }

  std::vector<std::string> window_labels_impl() override {
    std::vector<std::string> labels;
    for (auto& [label, w] : runtime().windows.all())
      labels.push_back(label);
    return labels;
  }

  bool has_window_impl(const std::string& label) override { return runtime().windows.find(label) != nullptr; }

  void window_action_impl(const std::string& label, WindowAction action) override {
    GtkWindow* w = runtime().windows.find(label)->window;
    switch (action) {
    case WindowAction::Minimize:
      return gtk_window_iconify(w);
    case WindowAction::Maximize:
      return gtk_window_maximize(w);
    case WindowAction::Unmaximize:
      return gtk_window_unmaximize(w);
    case WindowAction::ToggleMaximize:
      return (gtk_window_is_maximized(w) ? gtk_window_unmaximize : gtk_window_maximize)(w);
    case WindowAction::Focus:
      return gtk_window_present(w);
    case WindowAction::StartDragging:
      return start_move(*runtime().windows.find(label));
    case WindowAction::Close:
      // Not from inside the web view's own callback: the window goes once the loop is idle.
      g_idle_add(
          [](gpointer p) -> gboolean {
            auto window = GObjectRef<GtkWidget>::adopt(GTK_WIDGET(p));
            gtk_widget_destroy(window.get());
            return G_SOURCE_REMOVE;
          },
          g_object_ref(w));
      return;
    }
  }

  void set_window_size_impl(const std::string& label, int width, int height) override {
    gtk_window_resize(runtime().windows.find(label)->window, width, height);
  }

  void set_color_scheme_impl(const std::string& label, bool dark) override { dark_schemes()[label] = dark; }

  WindowState window_state_impl(const std::string& label) override {
    GtkWindow* w = runtime().windows.find(label)->window;
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w));
    const auto state = gdk ? gdk_window_get_state(gdk) : GdkWindowState(0);
    WindowState s;
    s.maximized = gtk_window_is_maximized(w);
    s.minimized = state & GDK_WINDOW_STATE_ICONIFIED;
    s.fullscreen = state & GDK_WINDOW_STATE_FULLSCREEN;
    s.focused = gtk_window_is_active(w);
    s.decorated = gtk_window_get_decorated(w);
    s.resizable = gtk_window_get_resizable(w);
    s.visible = gtk_widget_get_visible(GTK_WIDGET(w));
    const char* title = gtk_window_get_title(w);
    s.title = title ? title : "";
    s.scale_factor = gtk_widget_get_scale_factor(GTK_WIDGET(w));
    gtk_window_get_size(w, &s.width, &s.height);
    return s;
  }

  Result<> create_window_impl(const WindowConfig& config) override {
    auto created = runtime().windows.create(config);
    if (!created.ok()) return Failure{created.error()};
    return Done{};
  }

  void set_progress_impl(const LauncherUpdate& update) override { launcher_.update(update); }

  std::string known_folder_impl(KnownFolder folder) override {
    switch (folder) {
    case KnownFolder::Documents: {
      // The desktop's user Documents folder; without one, the home folder.
      const char* docs = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
      return docs ? docs : g_get_home_dir();
    }
    case KnownFolder::Home:
      return g_get_home_dir();
    case KnownFolder::Temp:
      return g_get_tmp_dir();
    case KnownFolder::AppData:
      // The program's own folder under the user's data folder, where the web view keeps its
      // local storage too.
      {
        const char* program = g_get_prgname();
        return std::string(g_get_user_data_dir()) + "/" + (program ? program : "kelvara");
      }
    }
    return {};
  }

private:
  LauncherBus launcher_;
};

} // namespace

Desktop& desktop() {
  static GtkDesktop d;
  return d;
}

} // namespace kv::shell::gtk
