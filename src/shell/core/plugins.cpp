/*
 * Serves the pages' calls to dialogs, child processes and links, files, folder showing, windows,
 * created windows and known folders, each as a plugin over the Desktop platform interface. A
 * plugin's handle matches the operation name, returns false for one it does not know, and
 * otherwise answers the call's responder, either at once or by handing it to a platform callback
 * or a worker. Arguments are read leniently from the call's JSON, and paths and programs are
 * checked against the application's capability before the platform is asked. init must run before
 * handle, since handlers that read the context dereference the stored App. In an automation run,
 * scripted answers from a file take the place of real dialogs.
 */
#include "shell/core/plugins.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <utility>

#include "base/json_writer.h"
#include "base/text.h"
#include "shell/core/dialog_answers.h"
#include "shell/core/launcher_entry.h"
#include "shell/core/process.h"
#include "shell/core/save_name.h"

namespace kv::shell {

// An absent key and a value that is not a string both give none; find on a JSON value that is not
// an object gives end, so it gives none too.
std::optional<std::string> text_arg(const nlohmann::json& args, std::string_view key) {
  const auto it = args.find(key);
  if (it == args.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool is_utf8_text(std::string_view bytes) {
  // A NUL ends a text for the pages as for C: a file holding one is no text file.
  return bytes.find('\0') == std::string_view::npos && is_utf8(bytes);
}

namespace {

// Answers are JSON texts, so a text reply goes through this to become a quoted JSON string.
std::string json_text(std::string_view text) {
  std::string out;
  write_json_string(out, text);
  return out;
}

// A failure of the platform that may come without words gets the service's own.
std::string failure_text(const std::string& error, std::string_view fallback) {
  // For example, a failed open with an empty error is reported as "cannot open the address".
  return error.empty() ? std::string(fallback) : error;
}

// The base of the services: the name, and the application whose context holds the scopes.
class DesktopPlugin : public Plugin {
public:
  // name_ is a view: every name passed in is a string literal, so it outlives the plugin.
  DesktopPlugin(std::string_view name, Desktop& desktop) : name_(name), desktop_(desktop) {}
  std::string_view name() const override { return name_; }
  // The App is kept for the context lookups in handle; app_ starts null, so this must come first.
  std::string init(App& app, const nlohmann::json&) override {
    app_ = &app;
    return {};
  }

protected:
  std::string_view name_;
  Desktop& desktop_;
  App* app_ = nullptr;
};

// ---- native dialogs ---------------------------------------------------------------------------

std::vector<Desktop::FileFilter> read_filters(const nlohmann::json& filters) {
  // Filters that are not an array give none; an entry's name defaults to empty and extensions that
  // are not strings are skipped.
  std::vector<Desktop::FileFilter> out;
  if (!filters.is_array()) return out;
  for (const auto& f : filters) {
    Desktop::FileFilter filter{f.value("name", std::string()), {}};
    for (const auto& ext : f.value("extensions", nlohmann::json::array()))
      if (ext.is_string()) filter.extensions.push_back(ext.get<std::string>());
    out.push_back(std::move(filter));
  }
  return out;
}

// Scripted dialog answers exist only in a run with --automation that names an answer file.
DialogAnswers* scripted_answers() {
  // Loaded once, on first use, as a function-local static: both the automation argument and a
  // non-empty answer-file variable are needed, and later changes to either are not seen.
  static std::optional<DialogAnswers> answers = []() -> std::optional<DialogAnswers> {
    const char* file = std::getenv("KELVARA_DIALOG_ANSWERS");
    if (!has_argument("--automation") || !file || !*file) return std::nullopt;
    return DialogAnswers(file);
  }();
  return answers ? &*answers : nullptr;
}

class DialogPlugin final : public DesktopPlugin {
public:
  explicit DialogPlugin(Desktop& desktop) : DesktopPlugin("dialog", desktop) {}
  bool handle(PluginCall& call) override {
    const auto& op = call.operation;
    if (op == "open" || op == "save") {
      const bool save = op == "save";
      auto filters = read_filters(call.args.value("filters", nlohmann::json()));
      // Every scripted run records the call first, even when no answer is left; only with an
      // answer is the real dialog skipped.
      if (DialogAnswers* answers = scripted_answers()) {
        answers->record({{"op", op}, {"options", call.args}});
        if (auto answer = answers->take()) {
          // A scripted name gets what the real dialog would give it under its first filter.
          const auto value = nlohmann::json::parse(*answer);
          if (save && value.is_string() && !filters.empty())
            *answer = json_text(with_filter_extension(value.get<std::string>(), filters.front().extensions));
          // The comma operator answers first and then reports the call as handled.
          return call.responder.resolve(*answer), true;
        }
      }
      // Only an open can pick a folder; a save ignores "directory".
      const bool directory = !save && call.args.value("directory", false);
      Desktop::FileChooser chooser;
      chooser.kind = save ? Desktop::ChooserKind::Save
                          : (directory ? Desktop::ChooserKind::OpenFolder : Desktop::ChooserKind::Open);
      chooser.title = call.args.value("title", std::string(save ? "Save" : "Open"));
      chooser.filters = std::move(filters);
      // A picker keeps its own filter first and can still show every file.
      if (chooser.kind == Desktop::ChooserKind::Open && !chooser.filters.empty())
        chooser.filters.push_back({"All files", {"*"}});
      if (auto path = text_arg(call.args, "defaultPath"); path && !path->empty()) {
        // The path is refused before it becomes a native path, so a NUL never reaches the
        // platform.
        if (holds_nul(*path)) return call.responder.reject("Path not allowed: " + *path), true;
        chooser.default_path = native_path(*path);
      }
      chooser.multiple = !save && call.args.value("multiple", false);
      // The responder moves into the callback, so call.responder is not used after this point.
      desktop_.choose_files_impl(
          call.origin, chooser,
          [responder = std::make_shared<Responder>(std::move(call.responder)),
           multiple = chooser.multiple](std::optional<std::vector<std::string>> chosen) {
            // A cancelled picker answers null; with "multiple" the answer is a JSON array of the
            // paths, else the first path, or null when none came back.
            if (!chosen)
              responder->resolve("null");
            else if (multiple)
              responder->resolve(nlohmann::json(*chosen).dump());
            else
              responder->resolve(chosen->empty() ? "null" : json_text(chosen->front()));
          });
      return true;
    }
    if (op == "message" || op == "ask" || op == "confirm") {
      auto text = text_arg(call.args, "message");
      if (!text) return call.responder.reject("message missing"), true;
      const std::string kind = call.args.value("kind", std::string("info"));
      // A question with its own buttons goes to ask, which records its own scripted entry and
      // takes its own answer.
      if (op == "ask" && call.args.contains("buttons")) return ask(call, std::move(*text), kind), true;
      // These kinds are only recorded; no scripted answer is taken, so the real box is still
      // shown.
      if (DialogAnswers* answers = scripted_answers()) answers->record({{"op", op}, {"message", *text}});
      Desktop::Message message;
      // Shown whole: a NUL would end the text early, a byte that is not UTF-8 would lose it.
      message.text = shown_text(*text, /*keep_layout=*/true);
      // For example, "confirm" with kind "info" becomes a Question, while "message" with kind
      // "info" stays Info.
      message.kind = kind == "error"     ? Desktop::MessageKind::Error
                     : kind == "warning" ? Desktop::MessageKind::Warning
                     : op == "message"   ? Desktop::MessageKind::Info
                                         : Desktop::MessageKind::Question;
      message.buttons = op == "message" ? Desktop::MessageButtons::Ok
                        : op == "ask"   ? Desktop::MessageButtons::YesNo
                                        : Desktop::MessageButtons::OkCancel;
      // An absent title gives the program's own name.
      message.title = shown_text(text_arg(call.args, "title").value_or("Kelvara"));
      if (op == "message") {
        // Stands in for a page's alert: shown, and the page does not wait for it.
        desktop_.show_message_impl(call.origin, message, nullptr);
        call.responder.resolve("null");
        return true;
      }
      // The page waits for this answer: true for Yes or OK, false otherwise.
      desktop_.show_message_impl(call.origin, message,
                                 [responder = std::make_shared<Responder>(std::move(call.responder))](
                                     bool agreed) { responder->resolve(agreed ? "true" : "false"); });
      return true;
    }
    // Any other operation is left to the caller to report as unknown.
    return false;
  }

private:
  // A question with buttons of its own: answers the chosen label, or null for a box closed
  // without a choice.
  void ask(PluginCall& call, std::string text, const std::string& kind) {
    Desktop::Question question;
    const auto& buttons = call.args["buttons"];
    // Each button must be a non-empty string; the first one that is not refuses the whole
    // question.
    if (!buttons.is_array() || buttons.empty()) return call.responder.reject("buttons missing");
    for (const auto& b : buttons) {
      if (!b.is_string() || b.get<std::string>().empty())
        return call.responder.reject("a button needs a label");
      question.buttons.push_back(b.get<std::string>());
    }
    question.text = std::move(text);
    question.title = call.args.value("title", std::string("Kelvara"));
    // Here "info" stays Info even though the box asks; any kind not listed becomes a Question.
    question.kind = kind == "error"     ? Desktop::MessageKind::Error
                    : kind == "warning" ? Desktop::MessageKind::Warning
                    : kind == "info"    ? Desktop::MessageKind::Info
                                        : Desktop::MessageKind::Question;
    if (DialogAnswers* answers = scripted_answers()) {
      answers->record({{"op", "ask"}, {"message", question.text}, {"buttons", question.buttons}});
      if (auto answer = answers->take_button(question.buttons)) return call.responder.resolve(*answer);
    }
    desktop_.ask_impl(call.origin, question,
                      [responder = std::make_shared<Responder>(std::move(call.responder)),
                       labels = question.buttons](std::optional<std::size_t> chosen) {
                        // The labels are copied into the callback; no choice, or an index past the
                        // last label, answers null.
                        responder->resolve(chosen && *chosen < labels.size() ? json_text(labels[*chosen])
                                                                             : std::string("null"));
                      });
  }
};

// ---- shell: child processes and links ---------------------------------------------------------

class ShellPlugin final : public DesktopPlugin {
public:
  explicit ShellPlugin(Desktop& desktop) : DesktopPlugin("shell", desktop) {}
  bool handle(PluginCall& call) override {
    const auto& op = call.operation;
    if (op == "spawn") return spawn(call), true;
    if (op == "kill") {
      // The pid must be a JSON integer; its decimal text is the key children_ holds, the same text
      // start_child_impl gave.
      if (!call.args.contains("pid") || !call.args["pid"].is_number_integer())
        return call.responder.reject("pid missing"), true;
      // Only children this shell started can be killed.
      auto it = children_.find(std::to_string(call.args["pid"].get<long long>()));
      if (it == children_.end()) return call.responder.reject("no such child process"), true;
      // The entry stays until the child's exit listener removes it and tells the page.
      desktop_.kill_child_impl(it->first);
      call.responder.resolve("null");
      return true;
    }
    if (op == "open") {
      auto url = text_arg(call.args, "url");
      if (!url) return call.responder.reject("address missing"), true;
      // The address must match the configured pattern before the platform is asked to open it.
      if (!url_allowed(app_->context().config.open_url_pattern, *url))
        return call.responder.reject("Address not allowed: " + *url), true;
      if (auto opened = desktop_.open_address_impl(*url); !opened.ok())
        return call.responder.reject(failure_text(opened.error(), "cannot open the address")), true;
      call.responder.resolve("null");
      return true;
    }
    return false;
  }

private:
  struct Child {
    std::string window;
    std::string channel;
  };

  // Checks run in order (program, working directory, sidecar resolution against the capability,
  // folder) and any failure rejects before a child is started.
  void spawn(PluginCall& call) {
    auto program = text_arg(call.args, "program");
    if (!program) return call.responder.reject("program missing");
    auto cwd = text_arg(call.args, "cwd");
    if (!cwd) return call.responder.reject("working directory missing");
    // An absent channel is empty; it only tells the page which listener a message is for.
    const std::string channel = text_arg(call.args, "channel").value_or("");
    const auto& ctx = app_->context();
    const nlohmann::json args = call.args.value("args", nlohmann::json());
    // What runs is executable_dir() joined with the relative path resolve_sidecar returns, not the
    // page's text.
    const auto relative = resolve_sidecar(ctx.capability, ctx.config.external_bin, *program, args);
    if (!relative.ok()) return call.responder.reject(relative.error());
    const std::string folder = native_path(*cwd);
    if (holds_nul(*cwd) || !desktop_.is_folder_impl(folder))
      return call.responder.reject("working directory not found: " + *cwd);

    const std::string window = call.origin.window_label;
    Desktop::ChildListener listener;
    // The listeners capture this, so the plugin must outlive the children it starts.
    listener.line = [this, window, channel](const char* stream, std::string line) {
      tell_page(window, channel, nlohmann::json{{"event", stream}, {"line", std::move(line)}});
    };
    // The pid is known only once the child runs; the exit cannot come before that.
    auto pid_of_child = std::make_shared<std::string>();
    // An exit whose pid is not held sends nothing.
    listener.exit = [this, pid_of_child](int code) {
      auto it = children_.find(*pid_of_child);
      if (it == children_.end()) return;
      // Copied before the erase, which invalidates the iterator.
      const Child child = it->second;
      children_.erase(it);
      // The close message always carries a null signal.
      tell_page(child.window, child.channel,
                nlohmann::json{{"event", "close"}, {"code", code}, {"signal", nullptr}});
    };
    auto started =
        desktop_.start_child_impl(executable_dir() + "/" + relative.value(), folder, std::move(listener));
    if (!started.ok())
      return call.responder.reject(failure_text(started.error(), "the program could not be started"));
    *pid_of_child = started.value();
    children_[started.value()] = Child{window, channel};
    // The pid text is the answer itself, so the page reads it as a JSON number.
    call.responder.resolve(started.value());
  }

  // A page that has gone misses the message; the child runs on regardless.
  void tell_page(const std::string& window, const std::string& channel, const nlohmann::json& message) {
    // The channel goes in as a JSON string literal, so its quotes and backslashes are escaped
    // within the script; nothing runs when the page has no such handler.
    desktop_.run_script_impl(window, "window.__kelvara&&window.__kelvara.child(" + json_text(channel) + "," +
                                         message.dump() + ")");
  }

  // Keyed by pid text, shared by kill and the exit listener.
  std::map<std::string, Child> children_; // by pid text
};

// ---- file system ------------------------------------------------------------------------------

struct FileRequest {
  std::string path;     // as the page gave it
  std::string native;   // as the platform takes it
  std::string contents; // write_text_file
  // Read for every operation; only mkdir and remove use it.
  bool recursive = false;
};

using FileOperation = Result<std::string> (*)(Desktop&, const FileRequest&);

// A success answers JSON null; a failure keeps the platform's words.
Result<std::string> null_or_failure(const Result<>& result) {
  if (!result.ok()) return Failure{result.error()};
  return std::string("null");
}

// The file service's operations; each runs on a worker and gives its JSON answer.
constexpr std::array<std::pair<std::string_view, FileOperation>, 7> file_operations{{
    {"exists",
     [](Desktop& d, const FileRequest& r) -> Result<std::string> {
       // exists answers with a JSON boolean and never fails.
       return std::string(d.exists_impl(r.native) ? "true" : "false");
     }},
    {"mkdir",
     [](Desktop& d, const FileRequest& r) {
       return null_or_failure(d.make_folder_impl(r.native, r.recursive));
     }},
    {"read_dir",
     [](Desktop& d, const FileRequest& r) -> Result<std::string> {
       // A folder's entries become objects with the name and three kind flags each.
       auto entries = d.read_folder_impl(r.native);
       if (!entries.ok()) return Failure{entries.error()};
       nlohmann::json list = nlohmann::json::array();
       for (const auto& e : entries.value())
         list.push_back({{"name", e.name},
                         {"isDirectory", e.is_folder},
                         {"isFile", e.is_file},
                         {"isSymlink", e.is_link}});
       return list.dump();
     }},
    {"read_file",
     [](Desktop& d, const FileRequest& r) -> Result<std::string> {
       auto data = d.read_file_impl(r.native);
       if (!data.ok()) return Failure{data.error()};
       // The file becomes an array of byte values: "AB" gives [65,66], and the cast through
       // unsigned char makes byte 0xFF 255, not -1.
       nlohmann::json bytes = nlohmann::json::array();
       for (const char c : data.value())
         bytes.push_back(static_cast<unsigned char>(c));
       return bytes.dump();
     }},
    {"read_text_file",
     [](Desktop& d, const FileRequest& r) -> Result<std::string> {
       auto data = d.read_file_impl(r.native);
       if (!data.ok()) return Failure{data.error()};
       // A file holding a NUL or bytes that are not UTF-8 is refused, naming the path as the page
       // gave it.
       if (!is_utf8_text(data.value())) return Failure{"the file is not valid UTF-8 text: " + r.path};
       return json_text(data.value());
     }},
    {"remove",
     [](Desktop& d, const FileRequest& r) { return null_or_failure(d.remove_impl(r.native, r.recursive)); }},
    {"write_text_file",
     [](Desktop& d, const FileRequest& r) {
       return null_or_failure(d.write_file_impl(r.native, r.contents));
     }},
}};

class FsPlugin final : public DesktopPlugin {
public:
  explicit FsPlugin(Desktop& desktop) : DesktopPlugin("fs", desktop) {}
  bool handle(PluginCall& call) override {
    const auto& op = call.operation;
    // An unknown operation returns false before any argument is read.
    const auto row = std::find_if(file_operations.begin(), file_operations.end(),
                                  [&](const auto& r) { return r.first == op; });
    if (row == file_operations.end()) return false;
    auto path = text_arg(call.args, "path");
    if (!path) return call.responder.reject("path missing"), true;
    const auto& cap = app_->context().capability;
    // Every operation needs the file scope, and remove needs the remove scope as well; either
    // failure rejects with its own words.
    auto allowed = check_path(cap.fs, *path);
    if (allowed.ok() && op == "remove") allowed = check_path(cap.fs_remove, *path);
    if (!allowed.ok()) return call.responder.reject(allowed.error()), true;
    // The native path is made only after the page's path has passed the checks.
    FileRequest request{*path, native_path(*path), {}, false};
    if (op == "write_text_file") {
      auto contents = text_arg(call.args, "contents");
      if (!contents) return call.responder.reject("contents missing"), true;
      request.contents = std::move(*contents);
    }
    request.recursive = call.args.value("recursive", false);
    // The work runs on a worker with the operation pointer and a moved request; desktop is
    // captured by reference and must outlive the worker, and the answer callback resolves or
    // rejects with the operation's result.
    desktop_.run_in_worker_impl(
        [&desktop = desktop_, operation = row->second, request = std::move(request)] {
          return operation(desktop, request);
        },
        [responder = std::make_shared<Responder>(std::move(call.responder))](Result<std::string> answer) {
          if (answer.ok())
            responder->resolve(std::move(answer.value()));
          else
            responder->reject(answer.error());
        });
    return true;
  }
};

// ---- opener -----------------------------------------------------------------------------------

class OpenerPlugin final : public DesktopPlugin {
public:
  explicit OpenerPlugin(Desktop& desktop) : DesktopPlugin("opener", desktop) {}
  bool handle(PluginCall& call) override {
    if (call.operation != "open_path") return false;
    auto path = text_arg(call.args, "path");
    if (!path) return call.responder.reject("path missing"), true;
    // The opener scope is checked before the path becomes native.
    if (auto allowed = check_path(app_->context().capability.opener, *path); !allowed.ok())
      return call.responder.reject(allowed.error()), true;
    const std::string native = native_path(*path);
    // Only folders are shown: a file or a program handed over here is never opened or run.
    if (!desktop_.is_folder_impl(native)) return call.responder.reject("Not a folder: " + *path), true;
    // The platform shows the folder; an empty failure gets the service's own words.
    if (auto shown = desktop_.show_folder_impl(native); !shown.ok())
      return call.responder.reject(failure_text(shown.error(), "cannot show the folder")), true;
    call.responder.resolve("null");
    return true;
  }
};

// ---- windows ----------------------------------------------------------------------------------

std::string bool_json(bool b) {
  return b ? "true" : "false";
}

std::string labels_json(Desktop& desktop) {
  // The labels of all windows, as a JSON array of strings.
  return nlohmann::json(desktop.window_labels_impl()).dump();
}

using WindowAction = Desktop::WindowAction;
// Operations that take no arguments and only act on the window; each is answered null.
constexpr std::array<std::pair<std::string_view, WindowAction>, 6> window_actions{{
    {"minimize", WindowAction::Minimize},
    {"maximize", WindowAction::Maximize},
    {"unmaximize", WindowAction::Unmaximize},
    {"toggle_maximize", WindowAction::ToggleMaximize},
    {"set_focus", WindowAction::Focus},
    {"start_dragging", WindowAction::StartDragging},
}};

using WindowQuery = std::string (*)(const Desktop::WindowState&);
// Operations that read the window's state and answer JSON; scale_factor goes through to_string, so
// 1.5 is answered as 1.500000, still a JSON number.
constexpr std::array<std::pair<std::string_view, WindowQuery>, 11> window_queries{{
    {"is_maximized", [](const Desktop::WindowState& s) { return bool_json(s.maximized); }},
    {"is_minimized", [](const Desktop::WindowState& s) { return bool_json(s.minimized); }},
    {"is_fullscreen", [](const Desktop::WindowState& s) { return bool_json(s.fullscreen); }},
    {"is_focused", [](const Desktop::WindowState& s) { return bool_json(s.focused); }},
    {"is_decorated", [](const Desktop::WindowState& s) { return bool_json(s.decorated); }},
    {"is_resizable", [](const Desktop::WindowState& s) { return bool_json(s.resizable); }},
    {"is_visible", [](const Desktop::WindowState& s) { return bool_json(s.visible); }},
    {"title", [](const Desktop::WindowState& s) { return json_text(s.title); }},
    {"scale_factor", [](const Desktop::WindowState& s) { return std::to_string(s.scale_factor); }},
    {"inner_size",
     [](const Desktop::WindowState& s) {
       return nlohmann::json{{"width", s.width}, {"height", s.height}}.dump();
     }},
    {"outer_size",
     [](const Desktop::WindowState& s) {
       return nlohmann::json{{"width", s.width}, {"height", s.height}}.dump();
     }},
}};

// A window side asked for by a call: absent gives `fallback`, else a whole number of pixels
// from 1 to the maximum (an integral float such as 2e3 counts as whole).
Result<int> window_side(const nlohmann::json& args, const char* key, int fallback) {
  // An absent key returns the fallback unchecked, so a fallback may lie outside 1 to the maximum.
  const auto it = args.find(key);
  if (it == args.end()) return fallback;
  double side = 0;
  // Unsigned is tested first, since an unsigned number also counts as an integer; -1 marks any
  // value that must be refused, e.g. -3, a string "800", or an unsigned above the maximum.
  if (it->is_number_unsigned())
    side = it->get<std::uint64_t>() > std::uint64_t(max_window_side) ? -1 : double(it->get<std::uint64_t>());
  else if (it->is_number_integer())
    side = it->get<std::int64_t>() < 1 ? -1 : double(it->get<std::int64_t>());
  else if (it->is_number_float())
    side = it->get<double>();
  else
    side = -1;
  // 2e3 passes as 2000; 2.5 fails the whole-number test; NaN fails every comparison.
  if (!(side >= 1 && side <= max_window_side && side == std::floor(side))) {
    // A number is quoted as it was written, anything else by its type name, e.g. "invalid window
    // width string".
    const std::string given = it->is_number() ? it->dump() : std::string(it->type_name());
    return Failure{std::string("invalid window ") + key + " " + given +
                   ": a window side is a whole number of pixels from 1 to " +
                   std::to_string(max_window_side)};
  }
  return static_cast<int>(side);
}

// A linear search of a name-keyed table; gives end when no row has the name.
template <typename Table> auto find_row(const Table& table, std::string_view name) {
  return std::find_if(table.begin(), table.end(), [&](const auto& row) { return row.first == name; });
}

// Operations on the calling window, or on the window named by "label".
class WindowService final : public DesktopPlugin {
public:
  WindowService(Desktop& desktop, std::string identifier)
      : DesktopPlugin("window", desktop), identifier_(std::move(identifier)) {}
  bool handle(PluginCall& call) override {
    const auto& op = call.operation;
    // Listing needs no window, so it comes before the label check.
    if (op == "list") return call.responder.resolve(labels_json(desktop_)), true;
    // Without a label the operation acts on the calling window.
    const std::string label = text_arg(call.args, "label").value_or(call.origin.window_label);
    // Checked before the operation is matched, so even an unknown operation on a missing window is
    // refused rather than left unhandled.
    if (!desktop_.has_window_impl(label)) return call.responder.reject("window not found: " + label), true;
    if (auto action = find_row(window_actions, op); action != window_actions.end()) {
      desktop_.window_action_impl(label, action->second);
    } else if (auto query = find_row(window_queries, op); query != window_queries.end()) {
      return call.responder.resolve(query->second(desktop_.window_state_impl(label))), true;
    } else if (op == "set_theme") {
      const std::string scheme = text_arg(call.args, "scheme").value_or("");
      // An absent scheme gives an empty text and is refused.
      if (scheme != "dark" && scheme != "light")
        return call.responder.reject("scheme must be \"dark\" or \"light\""), true;
      desktop_.set_color_scheme_impl(label, scheme == "dark");
    } else if (op == "close") {
      // Answered first: the window goes once the page's call has returned.
      call.responder.resolve("null");
      // This returns on its own, so the shared null answer at the end is not sent a second time.
      desktop_.window_action_impl(label, WindowAction::Close);
      return true;
    } else if (op == "set_size") {
      // Both sides are read before either is checked, so a bad width is reported ahead of a bad
      // height; absent sides give 800 by 600.
      const auto width = window_side(call.args, "width", 800);
      const auto height = window_side(call.args, "height", 600);
      if (!width.ok()) return call.responder.reject(width.error()), true;
      if (!height.ok()) return call.responder.reject(height.error()), true;
      desktop_.set_window_size_impl(label, width.value(), height.value());
    } else if (op == "set_progress") {
      // An absent fraction gives JSON null and hides the progress; 1.7 is shown as 1.
      desktop_.set_progress_impl(launcher_update(identifier_, call.args.value("fraction", nlohmann::json())));
    } else {
      return false;
    }
    // Actions, set_theme, set_size and set_progress all answer null here.
    call.responder.resolve("null");
    return true;
  }

private:
  std::string identifier_;
};

// Windows created by the pages at run time, by label.
class WebviewService final : public DesktopPlugin {
public:
  explicit WebviewService(Desktop& desktop) : DesktopPlugin("webview", desktop) {}
  bool handle(PluginCall& call) override {
    if (call.operation == "list") return call.responder.resolve(labels_json(desktop_)), true;
    if (call.operation != "create_webview_window") return false;
    const auto& a = call.args;
    auto label = text_arg(a, "label");
    if (!label) return call.responder.reject("window label missing"), true;
    WindowConfig config;
    config.label = std::move(*label);
    // An absent URL gives the root page "/".
    config.url = a.value("url", std::string("/"));
    // Only the application's own pages open in its windows.
    if (config.url.find("://") != std::string::npos || config.url.starts_with("//"))
      return call.responder.reject("only the application's own pages can be opened"), true;
    // The title defaults to the label and goes through shown_text.
    config.title = shown_text(text_arg(a, "title").value_or(config.label));
    const auto width = window_side(a, "width", 800);
    const auto height = window_side(a, "height", 600);
    // The minimum sides fall back to 0, which passes unchecked, while a given minWidth or
    // minHeight must be at least 1.
    const auto min_width = window_side(a, "minWidth", 0);
    const auto min_height = window_side(a, "minHeight", 0);
    // The first bad side in the order width, height, minWidth, minHeight is the one reported.
    for (const auto* side : {&width, &height, &min_width, &min_height})
      if (!side->ok()) return call.responder.reject(side->error()), true;
    config.width = width.value();
    config.height = height.value();
    config.min_width = min_width.value();
    config.min_height = min_height.value();
    config.decorations = a.value("decorations", true);
    config.transparent = a.value("transparent", false);
    // A failed creation is rejected with the platform's words as they are.
    if (auto created = desktop_.create_window_impl(config); !created.ok())
      return call.responder.reject(created.error()), true;
    call.responder.resolve("null");
    return true;
  }
};

// Well-known folders.
class PathService final : public DesktopPlugin {
public:
  explicit PathService(Desktop& desktop) : DesktopPlugin("path", desktop) {}
  bool handle(PluginCall& call) override {
    if (call.operation != "resolve_directory") return false;
    // "resource" is the executable's folder rather than a known folder; an absent name gives an
    // empty text and is refused as unknown.
    const std::string which = call.args.value("directory", std::string());
    std::string folder;
    if (which == "document")
      folder = desktop_.known_folder_impl(Desktop::KnownFolder::Documents);
    else if (which == "resource")
      folder = executable_dir();
    else if (which == "home")
      folder = desktop_.known_folder_impl(Desktop::KnownFolder::Home);
    else if (which == "temp")
      folder = desktop_.known_folder_impl(Desktop::KnownFolder::Temp);
    else
      return call.responder.reject("unknown folder: " + which), true;
    // The folder goes back as a JSON string.
    call.responder.resolve(json_text(folder));
    return true;
  }
};

} // namespace

// Each factory binds its plugin to the desktop by reference, so the desktop must outlive it.
std::unique_ptr<Plugin> make_dialog_plugin(Desktop& desktop) {
  return std::make_unique<DialogPlugin>(desktop);
}
std::unique_ptr<Plugin> make_shell_plugin(Desktop& desktop) {
  return std::make_unique<ShellPlugin>(desktop);
}
std::unique_ptr<Plugin> make_fs_plugin(Desktop& desktop) {
  return std::make_unique<FsPlugin>(desktop);
}
std::unique_ptr<Plugin> make_opener_plugin(Desktop& desktop) {
  return std::make_unique<OpenerPlugin>(desktop);
}
std::unique_ptr<Plugin> make_window_service(Desktop& desktop, std::string identifier) {
  return std::make_unique<WindowService>(desktop, std::move(identifier));
}

// Shows an error box on the named window without waiting for it; an automation run records it but
// takes no scripted answer for it.
void report_page_stopped(Desktop& desktop, const std::string& label) {
  Desktop::Message message;
  message.kind = Desktop::MessageKind::Error;
  message.title = "Kelvara";
  message.text = page_stopped_text;
  if (DialogAnswers* answers = scripted_answers())
    answers->record({{"op", "message"}, {"message", message.text}});
  desktop.show_message_impl(CallOrigin{label, true}, message, nullptr);
}
// Bound to the desktop by reference, like every other factory here.
std::unique_ptr<Plugin> make_webview_service(Desktop& desktop) {
  return std::make_unique<WebviewService>(desktop);
}
// Bound to the desktop by reference, like every other factory here.
std::unique_ptr<Plugin> make_path_service(Desktop& desktop) {
  return std::make_unique<PathService>(desktop);
}

} // namespace kv::shell
