/*
 * These tests drive the shell's registered services end to end. Each one builds the App from
 * shell_services over a FakeDesktop, then sends commands through App::invoke as a page in a named
 * window would. It checks both what the Responder answered and the ordered log of platform calls
 * the fake recorded. The fake runs worker jobs inline and hands dialog callbacks back to the test,
 * so the test decides when the user answers and can show that a page is still waiting. Children
 * are driven through their stored ChildListener, and whatever the shell pushes to pages lands in
 * the fake's scripts list.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>

#include "base/native_path.h"
#include "shell/core/services/services.h"
#include "shell/core/shell.h"
#include "support/call_args.h"

namespace kv::shell {
namespace {

// A platform that records every call it gets, keeps files in memory and runs worker jobs at
// once. Dialog and message answers are handed out by the test.
class FakeDesktop final : public Desktop {
public:
  // Each logged platform call is a short readable string, kept in order. Tests compare the last
  // entry or a slice of it, or check the log stays empty to prove a refusal never reached the
  // platform.
  std::vector<std::string> calls;
  // In-memory file system keyed by full path. Exists, read, write, remove and the engines folder
  // listing all use this map, so a test can plant file bytes or engine records directly.
  std::map<std::string, std::string> files;
  // The shell's callback for the last chooser. The page gets its answer only when the test calls
  // it, with a list of paths or with nullopt for a cancelled dialog.
  std::function<void(std::optional<std::vector<std::string>>)> pending_chooser;
  // Replaced on every message, even by an empty callback. Its boolean conversion therefore tells
  // whether anyone waits for the latest message's answer.
  std::function<void(bool)> pending_message;
  // Called with an index into the question's buttons, or with nullopt for a box closed without a
  // choice.
  std::function<void(std::optional<std::size_t>)> pending_question;
  // Overwritten by every chooser, so it holds only the most recent dialog's filter list.
  std::vector<FileFilter> chooser_filters;
  // Keyed by the pid string that start_child_impl returned. Tests feed a child's output lines,
  // reads and exit through these listeners.
  std::map<std::string, ChildListener> children;
  // Children get 4242, 4243, 4244 and so on in start order, which the tests rely on to know which
  // pid belongs to which channel.
  int next_pid = 4242;
  // One label and script text pair per run_script call. This is everything the shell pushed into a
  // page.
  std::vector<std::pair<std::string, std::string>> scripts;

  // Logs the window, title, default path and a folder marker. An empty default path leaves a
  // double space, as in "choose main Open  folder".
  void choose_files_impl(const CallOrigin& origin, const FileChooser& c,
                         std::function<void(std::optional<std::vector<std::string>>)> done) override {
    calls.push_back("choose " + origin.window_label + " " + c.title + " " + c.default_path +
                    (c.kind == ChooserKind::OpenFolder ? " folder" : ""));
    chooser_filters = c.filters;
    pending_chooser = std::move(done);
  }
  // The message log names no window, so tests can see what was shown but not where.
  void show_message_impl(const CallOrigin&, const Message& m, std::function<void(bool)> done) override {
    calls.push_back("message " + m.title + ": " + m.text);
    pending_message = std::move(done);
  }
  // Each button is appended as " [label]" and a warning kind adds " warning". The question's tag
  // is kept so a later withdraw can match it.
  void ask_impl(const CallOrigin& origin, const Question& q,
                std::function<void(std::optional<std::size_t>)> done) override {
    std::string buttons;
    for (const auto& b : q.buttons)
      buttons += " [" + b + "]";
    calls.push_back("ask " + origin.window_label + " " + q.title + ": " + q.text + buttons +
                    (q.kind == MessageKind::Warning ? " warning" : ""));
    pending_question = std::move(done);
    question_tag = q.tag;
  }
  void withdraw_question_impl(const std::string& tag) override {
    calls.push_back("withdraw " + tag);
    // Only a pending question with the same tag is closed. std::exchange empties the stored
    // callback before calling it with nullopt, so a repeated withdraw finds nothing and the
    // question is answered once.
    if (pending_question && tag == question_tag) std::exchange(pending_question, nullptr)(std::nullopt);
  }
  // Tag of the most recent question, compared by withdraw_question_impl.
  std::string question_tag;
  Result<std::string> start_child_impl(const std::string& file, const std::string& folder,
                                       ChildListener listener) override {
    // Logs only the file name after the last '/'. For a program without a slash, rfind gives npos
    // and npos + 1 wraps to 0, so the whole string is kept.
    calls.push_back("start " + file.substr(file.rfind('/') + 1) + " in " + folder);
    // The pid is the decimal text of next_pid, returned as the Result's value and used as the key
    // for the listener.
    const std::string pid = std::to_string(next_pid++);
    children[pid] = std::move(listener);
    return pid;
  }
  void kill_child_impl(const std::string& pid) override { calls.push_back("kill " + pid); }
  std::optional<std::uint64_t> process_start_impl(const std::string& pid) override {
    // Pid 4242 therefore reports 42420, the start time that appears in the engine record name
    // "4242-42420.json".
    return std::stoull(pid) * 10; // every child of the fake started at ten times its id
  }
  // Logs the pid and start time, so a test can list which left-over process groups were ended.
  void end_group_impl(const std::string& pid, std::uint64_t start) override {
    calls.push_back("end group " + pid + " started " + std::to_string(start));
  }
  Result<> open_address_impl(const std::string& uri) override {
    calls.push_back("open " + uri);
    return Failure{""};
  }
  // Only /work and /work/run count as folders. So open_path on /work/a.txt answers "Not a folder",
  // and a spawn in /nowhere is refused. This check is not logged.
  bool is_folder_impl(const std::string& path) override { return path == "/work" || path == "/work/run"; }
  Result<> show_folder_impl(const std::string& path) override {
    calls.push_back("show " + path);
    return Done{};
  }
  Result<> run_script_impl(const std::string& label, const std::string& script) override {
    scripts.emplace_back(label, script);
    return Done{};
  }
  // Not logged either, so an exists call never shows in the calls list.
  bool exists_impl(const std::string& path) override { return files.contains(path); }
  Result<> make_folder_impl(const std::string& path, bool) override {
    calls.push_back("mkdir " + path);
    return Done{};
  }
  // A missing path fails with "No such file <path>", and read_text_file passes that text to the
  // page unchanged.
  Result<std::string> read_file_impl(const std::string& path) override {
    calls.push_back("read " + path);
    auto it = files.find(path);
    if (it == files.end()) return Failure{"No such file " + path};
    return it->second;
  }
  Result<> write_file_impl(const std::string& path, const std::string& contents) override {
    calls.push_back("write " + path);
    files[path] = contents;
    return Done{};
  }
  // The recursive flag is ignored and only the exact key is erased. Removing a path with no file
  // still succeeds.
  Result<> remove_impl(const std::string& path, bool) override {
    calls.push_back("remove " + path);
    files.erase(path);
    return Done{};
  }
  Result<std::vector<FolderEntry>> read_folder_impl(const std::string& path) override {
    // The engines' records are the files written there; any other folder holds the same two.
    if (path != engines_folder)
      return std::vector<FolderEntry>{{"a.txt", false, true, false}, {"run", true, false, false}};
    // Each file under the folder is listed by the part after "folder/" as a plain file, so
    // "/…/engines/4242-42420.json" becomes "4242-42420.json".
    std::vector<FolderEntry> entries;
    for (const auto& [file, contents] : files)
      if (file.starts_with(path + "/")) entries.push_back({file.substr(path.size() + 1), false, true, false});
    return entries;
  }
  // The AppData answer of known_folder_impl plus "/engines". The shell writes one record here per
  // started child, and the directory test reads it back.
  static constexpr const char* engines_folder = "/home/u/.local/share/app/engines";
  void run_in_worker_impl(std::function<Result<std::string>()> work,
                          std::function<void(Result<std::string>)> done) override {
    // Work runs on the caller's thread and done is called before returning. A worker-based command
    // is therefore already answered when call() returns.
    done(work());
  }
  // window|list answers in this order: console, then main.
  std::vector<std::string> window_labels_impl() override { return {"console", "main"}; }
  // Only main and console exist, so any other label, such as "ghost", is reported as not found.
  bool has_window_impl(const std::string& label) override { return label == "main" || label == "console"; }
  void window_action_impl(const std::string& label, WindowAction action) override {
    calls.push_back("action " + label + " " + std::to_string(static_cast<int>(action)));
  }
  void set_window_size_impl(const std::string& label, int w, int h) override {
    calls.push_back("size " + label + " " + std::to_string(w) + "x" + std::to_string(h));
  }
  void set_color_scheme_impl(const std::string& label, bool dark) override {
    calls.push_back("scheme " + label + (dark ? " dark" : " light"));
  }
  // Every label gets the same state. The title holds quotes so the tests can check that the answer
  // escapes them as JSON.
  WindowState window_state_impl(const std::string&) override {
    WindowState s;
    s.maximized = true;
    s.title = "Kelvara \"1\"";
    s.width = 1200;
    s.height = 700;
    return s;
  }
  // Logs the minimum size, plus " over <label>" only when center_over is set. The logged title
  // shows what the shell chose when the page gave none.
  Result<> create_window_impl(const WindowConfig& config) override {
    calls.push_back("create " + config.label + " " + config.url + " " + config.title + " min " +
                    std::to_string(config.min_width) + "x" + std::to_string(config.min_height) +
                    (config.center_over.empty() ? "" : " over " + config.center_over));
    return Done{};
  }
  void set_progress_impl(const LauncherUpdate& u) override {
    // std::to_string prints six decimals, so a fraction of 0.25 is logged as 0.250000.
    calls.push_back("progress " + u.app_uri + " " + u.object_path + " " + std::to_string(u.progress) +
                    (u.progress_visible ? " shown" : " hidden"));
  }
  std::string known_folder_impl(KnownFolder folder) override {
    // AppData maps to "/home/u/.local/share/app" and every other known folder to "/home/u".
    return folder == KnownFolder::AppData ? "/home/u/.local/share/app" : "/home/u";
  }
};

// What the page got back. answered turns true once the Responder runs, ok is its success flag, and
// payload is the JSON answer or the refusal text.
struct Answer {
  bool answered = false;
  bool ok = false;
  std::string payload;
};

// The shell with its services, as the program registers them, over the fake platform and the
// program's own permissions, with file scopes that keep the pages inside /work and removals
// inside /work/run.
class Services : public ::testing::Test {
protected:
  // Builds the context the way the program does: one sidecar binary, the identifier, the default
  // open-URL pattern, and a capability that grants the listed commands to the main and console
  // windows.
  void SetUp() override {
    AppContext context;
    context.config.external_bin = {"binaries/Quorsix"};
    context.config.identifier = "org.example.app";
    context.config.open_url_pattern = std::string(default_open_url_pattern);
    context.capability = parse_capability(nlohmann::json::parse(R"({
      "windows": ["main", "console"],
      "permissions": ["dialog:open", "dialog:save", "dialog:ask", "dialog:message", "dialog:withdraw",
                      "fs:exists", "fs:mkdir", "fs:read_text_file", "fs:read_file", "fs:write_text_file",
                      "fs:remove", "fs:read_dir", "opener:open_path", "shell:spawn", "shell:kill",
                      "shell:release", "shell:adopt", "shell:follow", "shell:open", "window:is_maximized", "window:title", "window:inner_size",
                      "window:set_size", "window:set_progress", "window:close", "window:list", "window:set_theme",
                      "webview:create_webview_window", "path:resolve_directory"],
      "scopes": {
        "fs": {"allow": ["/work/**"], "deny": ["/work/secret/**"]},
        "fs:remove": {"allow": ["/work/run/**"]},
        "opener": {"allow": ["/work/**"]},
        "shell": {"allow": [{"name": "binaries/Quorsix", "sidecar": true}]}
      }})"));
    Builder builder;
    // Each service becomes one plugin of the builder.
    for (auto& service : shell_services(desktop_))
      builder.plugin(std::move(service));
    app_ = builder.build(std::move(context));
    // Initialisation must succeed before any invoke; ASSERT stops the test otherwise.
    ASSERT_TRUE(app_->initialise().ok());
  }

  // Invokes a command as a page in the given window, main by default. The Answer is returned at
  // once and may still be unanswered while a dialog waits for the test.
  std::shared_ptr<Answer> call(std::string_view command, const std::string& args_json,
                               const char* window = "main") {
    auto answer = std::make_shared<Answer>();
    // call_args turns the JSON text into the argument form invoke takes.
    app_->invoke(CallOrigin{window, true}, command, kv::test::call_args(args_json),
                 Responder([answer](bool ok, std::string payload) {
                   answer->answered = true;
                   answer->ok = ok;
                   answer->payload = std::move(payload);
                 }));
    return answer;
  }

  // Members are destroyed in reverse order of declaration. desktop_ therefore outlives app_, whose
  // services were built over it.
  FakeDesktop desktop_;
  std::unique_ptr<App> app_;
};

// Every case must be answered with a refusal, and not one of them may log a platform call.
TEST_F(Services, BadArgumentsAndPathsOutsideTheScopesAreRefusedBeforeThePlatformIsCalled) {
  struct Case {
    const char* command;
    const char* args;
    const char* refusal; // the start of the rejection text
  };
  // A path that climbs out of /work with ".." is refused just like the plain path. A tail outside
  // 1 to 1048576, or a tail given as a string, is refused. A pid given as a string is reported as
  // missing.
  const Case cases[] = {
      {"plugin:fs|read_text_file", R"({})", "path missing"},
      {"plugin:fs|read_text_file", R"({"path": 7})", "path missing"},
      {"plugin:fs|read_text_file", R"({"path": "/etc/passwd"})", "Path not allowed"},
      {"plugin:fs|read_text_file", R"({"path": "/work/../etc/passwd"})", "Path not allowed"},
      {"plugin:fs|read_text_file", R"({"path": "/work/secret/key"})", "Path not allowed"},
      {"plugin:fs|remove", R"({"path": "/work/project.kvproj"})", "Path not allowed"},
      {"plugin:fs|write_text_file", R"({"path": "/work/a.txt"})", "contents missing"},
      // The folder a run's folder is reached through lies within the scopes as well.
      {"plugin:fs|mkdir", R"({"path": "/work/run/a", "within": "/"})", "Path not allowed"},
      {"plugin:fs|mkdir", R"({"path": "/work/secret/a", "within": "/work/secret"})", "Path not allowed"},
      {"plugin:fs|remove", R"({"path": "/work/run/a", "within": "/etc"})", "Path not allowed"},
      {"plugin:fs|remove", R"({"path": "/work/run/a", "within": 7})", "within must be a path"},
      {"plugin:fs|read_text_file", R"({"path": "/work/a.txt", "tail": 0})",
       "tail must be a whole number of bytes from 1 to 1048576"},
      {"plugin:fs|read_text_file", R"({"path": "/work/a.txt", "tail": 1048577})",
       "tail must be a whole number of bytes from 1 to 1048576"},
      {"plugin:fs|read_text_file", R"({"path": "/work/a.txt", "tail": "64"})",
       "tail must be a whole number of bytes from 1 to 1048576"},
      {"plugin:opener|open_path", R"({"path": "/usr/bin"})", "Path not allowed"},
      {"plugin:opener|open_path", R"({"path": "/work/a.txt"})", "Not a folder: /work/a.txt"},
      {"plugin:shell|spawn", R"({"cwd": "/work"})", "program missing"},
      {"plugin:shell|spawn", R"({"program": "binaries/Quorsix"})", "working directory missing"},
      {"plugin:shell|spawn", R"({"program": "/bin/sh", "cwd": "/work"})", ""},
      {"plugin:shell|spawn", R"({"program": "binaries/Quorsix", "cwd": "/nowhere"})",
       "working directory not found: /nowhere"},
      {"plugin:shell|kill", R"({"pid": "1"})", "pid missing"},
      {"plugin:shell|kill", R"({"pid": 1})", "no such child process"},
      {"plugin:shell|open", R"({"url": "file:///etc/passwd"})", "Address not allowed: file:///etc/passwd"},
      {"plugin:dialog|ask", R"({"title": "T"})", "message missing"},
      {"plugin:dialog|ask", R"({"message": "Save?", "buttons": []})", "buttons missing"},
      {"plugin:dialog|ask", R"({"message": "Save?", "buttons": "Save"})", "buttons missing"},
      {"plugin:dialog|ask", R"({"message": "Save?", "buttons": ["Save", 2]})", "a button needs a label"},
      {"plugin:dialog|ask", R"({"message": "Save?", "buttons": ["Save", ""]})", "a button needs a label"},
      {"plugin:window|set_theme", R"({"scheme": "forest"})", "scheme must be"},
      {"plugin:window|set_theme", R"({"scheme": 1})", "scheme must be"},
      {"plugin:window|is_maximized", R"({"label": "ghost"})", "window not found: ghost"},
      {"plugin:webview|create_webview_window", R"({"label": "w", "url": "https://example.com"})",
       "only the application's own pages can be opened"},
      {"plugin:webview|create_webview_window", R"({"url": "/"})", "window label missing"},
      {"plugin:path|resolve_directory", R"({"directory": "desktop"})", "unknown folder: desktop"},
      // A NUL would cut the path short at the platform: each is refused with its path error.
      {"plugin:fs|read_text_file", R"({"path": "/work/a.txt\u0000.png"})", "Path not allowed"},
      {"plugin:fs|write_text_file", R"({"path": "/work/a\u0000/b", "contents": "x"})", "Path not allowed"},
      {"plugin:fs|exists", R"({"path": "/work/a.txt\u0000"})", "Path not allowed"},
      {"plugin:opener|open_path", R"({"path": "/work\u0000/run"})", "Path not allowed"},
      {"plugin:shell|spawn", R"({"program": "binaries/Quorsix", "cwd": "/work\u0000tail"})",
       "working directory not found"},
      {"plugin:dialog|save", R"({"defaultPath": "/work/a\u0000b.kvproj"})", "Path not allowed"},
  };
  // Each call is answered at once because a refusal needs no dialog or worker.
  for (const auto& c : cases) {
    auto answer = call(c.command, c.args);
    EXPECT_TRUE(answer->answered) << c.command << " " << c.args;
    EXPECT_FALSE(answer->ok) << c.command << " " << c.args;
    // The refusal only has to start with the expected text. The "/bin/sh" case expects the empty
    // prefix, which matches any refusal.
    EXPECT_TRUE(answer->payload.starts_with(c.refusal))
        << c.command << " " << c.args << ": " << answer->payload;
    // This is the check that gives the "/bin/sh" case its force: that refusal must still carry
    // some text.
    EXPECT_NE(answer->payload, "") << c.command << " " << c.args;
  }
  // A single check after the loop covers every case. is_folder and exists are not logged, so a
  // refusal that consulted them still leaves the log empty.
  EXPECT_TRUE(desktop_.calls.empty()) << desktop_.calls.front();
}

TEST_F(Services, FilesAreReadAndWrittenWithinTheScope) {
  // The contents hold quotes and a newline, so the read-back shows how text is escaped.
  auto written = call("plugin:fs|write_text_file", R"({"path": "/work/a.txt", "contents": "x \"y\"\n"})");
  EXPECT_TRUE(written->ok) << written->payload;
  EXPECT_EQ(desktop_.files["/work/a.txt"], "x \"y\"\n");
  auto text = call("plugin:fs|read_text_file", R"({"path": "/work/a.txt"})");
  EXPECT_TRUE(text->ok);
  // read_text_file answers a JSON string, so the quotes and the newline come back escaped.
  EXPECT_EQ(text->payload, R"("x \"y\"\n")");

  // Built with an explicit length so that the trailing NUL is kept: three bytes, 0x01, 0xff and 0.
  desktop_.files["/work/b.bin"] = std::string("\x01\xff\0", 3);
  auto bytes = call("plugin:fs|read_file", R"({"path": "/work/b.bin"})");
  // read_file answers each byte as a number from 0 to 255, so 0xff is 255.
  EXPECT_EQ(bytes->payload, "[1,255,0]");
  auto not_text = call("plugin:fs|read_text_file", R"({"path": "/work/b.bin"})");
  EXPECT_FALSE(not_text->ok);
  EXPECT_EQ(not_text->payload, "the file is not valid UTF-8 text: /work/b.bin");
  auto missing = call("plugin:fs|read_text_file", R"({"path": "/work/none"})");
  EXPECT_FALSE(missing->ok);
  EXPECT_EQ(missing->payload, "No such file /work/none");

  EXPECT_EQ(call("plugin:fs|exists", R"({"path": "/work/a.txt"})")->payload, "true");
  // The fake lists the same two entries for any folder other than the engines folder.
  EXPECT_EQ(call("plugin:fs|read_dir", R"({"path": "/work/run"})")->payload,
            R"([{"isDirectory":false,"isFile":true,"isSymlink":false,"name":"a.txt"},)"
            R"({"isDirectory":true,"isFile":false,"isSymlink":false,"name":"run"}])");
  // /work/run/1 lies inside the narrower removal scope. There is no such file, yet the answer is a
  // JSON null.
  auto removed = call("plugin:fs|remove", R"({"path": "/work/run/1", "recursive": true})");
  EXPECT_TRUE(removed->ok);
  EXPECT_EQ(removed->payload, "null");
  // A wrongly typed option is the page's fault and is answered, not thrown past the shell.
  auto bad_option = call("plugin:fs|remove", R"({"path": "/work/run/1", "recursive": "yes"})");
  EXPECT_TRUE(bad_option->answered);
  EXPECT_FALSE(bad_option->ok);
}

TEST_F(Services, AChildIsKilledOnlyWhenStartedAndItsEndReachesThePageThatStartedIt) {
  // Spawned from the console on channel c1. The answer is the pid, 4242, the fake's first.
  auto started = call("plugin:shell|spawn",
                      R"({"program": "binaries/Quorsix", "cwd": "/work", "channel": "c1"})", "console");
  ASSERT_TRUE(started->ok) << started->payload;
  EXPECT_EQ(started->payload, "4242");
  // Started, and written down as it started.
  ASSERT_GE(desktop_.calls.size(), 3u);
  // The last three calls, in order: the start, the engines folder being made, and the record named
  // "<pid>-<start>" being written.
  EXPECT_EQ(std::vector<std::string>(desktop_.calls.end() - 3, desktop_.calls.end()),
            (std::vector<std::string>{"start Quorsix in /work", "mkdir /home/u/.local/share/app/engines",
                                      "write /home/u/.local/share/app/engines/4242-42420.json"}));

  // The pages take no standard output: it is read and dropped. The error stream goes on.
  auto& child = desktop_.children["4242"];
  // line queues output and read hands it on. A stdout line followed by its read produces no script
  // at all.
  child.line("stdout", "progress 5");
  child.read("stdout");
  EXPECT_TRUE(desktop_.scripts.empty());
  child.line("stderr", "Quorsix: no probe");
  child.read("stderr");
  // The stderr line becomes one script, run in the console window that started the child,
  // addressed to channel c1.
  ASSERT_EQ(desktop_.scripts.size(), 1u);
  EXPECT_EQ(desktop_.scripts[0].first, "console");
  EXPECT_EQ(
      desktop_.scripts[0].second,
      R"(if(window.__kelvara){window.__kelvara.child("c1",{"event":"stderr","line":"Quorsix: no probe"});})");

  // Kill takes the pid as a number; the string "1" in the refusal cases was treated as missing.
  EXPECT_TRUE(call("plugin:shell|kill", R"({"pid": 4242})")->ok);
  EXPECT_EQ(desktop_.calls.back(), "kill 4242");
  // An exit reaches the same page as a close event carrying the code and a null signal.
  desktop_.children["4242"].exit(1);
  ASSERT_EQ(desktop_.scripts.size(), 2u);
  EXPECT_EQ(desktop_.scripts[1].second,
            R"(window.__kelvara&&window.__kelvara.child("c1",{"code":1,"event":"close","signal":null}))");
  // Once ended it is no child of the shell any more.
  EXPECT_EQ(call("plugin:shell|kill", R"({"pid": 4242})")->payload, "no such child process");
}

TEST_F(Services, APageLoadedAgainTakesOverItsWindowsChildrenEndedAndRunningUntilItHasHandledThem) {
  // Main starts three runs and the console one; main takes the end of the first.
  for (const char* channel : {"m1", "m2", "m3"})
    ASSERT_TRUE(call("plugin:shell|spawn",
                     std::string(R"({"program": "binaries/Quorsix", "cwd": "/work/run", "channel": ")") +
                         channel + R"(", "note": "run )" + channel + R"("})")
                    ->ok);
  ASSERT_TRUE(call("plugin:shell|spawn",
                   R"({"program": "binaries/Quorsix", "cwd": "/work", "channel": "c1"})", "console")
                  ->ok);
  // m1 ends and its channel is released, so 4242 is gone for good.
  desktop_.children["4242"].exit(0);
  EXPECT_TRUE(call("plugin:shell|release", R"({"channel": "m1"})")->ok);
  // The second ends while its page is gone: no one takes its end.
  desktop_.children["4243"].exit(0);
  const std::size_t scripts_before = desktop_.scripts.size();
  const std::size_t calls_before = desktop_.calls.size();

  // The page loaded anew in main adopts at once: the one still running goes on. A second page
  // loaded before the first had handled them finds them all again.
  const auto both = nlohmann::json::parse(R"([
    {"pid": 4243, "cwd": "/work/run", "note": "run m2", "code": 0},
    {"pid": 4244, "cwd": "/work/run", "note": "run m3", "code": null}])");
  // Adopting twice gives the same list, so adopting does not consume the records. Neither the
  // released 4242 nor the console's 4245 appears in it.
  for (int page = 0; page < 2; ++page) {
    auto adopted = call("plugin:shell|adopt", "{}");
    ASSERT_TRUE(adopted->ok) << adopted->payload;
    EXPECT_EQ(nlohmann::json::parse(adopted->payload), both);
  }
  // Adopt stops nothing: the platform log has not grown.
  EXPECT_EQ(desktop_.calls.size(), calls_before) << "nothing is stopped";
  // Until it is followed, nothing of a child reaches the new page's channels.
  desktop_.children["4244"].line("stderr", "early words");
  desktop_.children["4244"].read("stderr");
  // The line is held, not dropped. It reaches n1 once 4244 is followed.
  EXPECT_EQ(desktop_.scripts.size(), scripts_before);

  // Followed, its lines and end go to the follower's channel; one that has ended answers its code.
  EXPECT_EQ(call("plugin:shell|follow", R"({"pid": 4244, "channel": "n1"})")->payload, R"({"code":null})");
  EXPECT_EQ(call("plugin:shell|follow", R"({"pid": 4243, "channel": "n2"})")->payload, R"({"code":0})");
  desktop_.children["4244"].line("stderr", "late words");
  desktop_.children["4244"].exit(1);
  // Exactly two scripts follow. The first carries the held "early words", and the last is the
  // close on n1.
  ASSERT_EQ(desktop_.scripts.size(), scripts_before + 2);
  EXPECT_NE(
      desktop_.scripts[scripts_before].second.find(R"(child("n1",{"event":"stderr","line":"early words"})"),
      std::string::npos)
      << desktop_.scripts[scripts_before].second;
  EXPECT_NE(desktop_.scripts.back().second.find(R"(child("n1",{"code":1,"event":"close")"),
            std::string::npos);
  // Following and ending do not remove a record; only a release does.
  EXPECT_EQ(nlohmann::json::parse(call("plugin:shell|adopt", "{}")->payload).size(), 2u)
      << "kept until released";
  // A release can name a pid or a channel. Both leave adopt with an empty list.
  EXPECT_TRUE(call("plugin:shell|release", R"({"pid": 4243})")->ok);
  EXPECT_TRUE(call("plugin:shell|release", R"({"channel": "n1"})")->ok);
  EXPECT_EQ(call("plugin:shell|adopt", "{}")->payload, "[]");

  // Only a window's own adopted children are followed; the console's is not main's and runs on.
  for (const char* args : {R"({"pid": 4245, "channel": "n3"})", R"({"pid": 4243, "channel": "n3"})",
                           R"({"pid": 4245})", R"({"channel": "n3"})"}) {
    auto refused = call("plugin:shell|follow", args);
    EXPECT_TRUE(refused->answered && !refused->ok) << args;
  }
  EXPECT_TRUE(call("plugin:shell|kill", R"({"pid": 4245})", "console")->ok);
  desktop_.children["4245"].exit(1);
  // The console's run had no note, so it is reported with an empty one.
  EXPECT_EQ(call("plugin:shell|adopt", "{}", "console")->payload,
            R"([{"code":1,"cwd":"/work","note":"","pid":4245}])")
      << "an end not released is kept for the page";
}

TEST_F(Services, EachEngineIsWrittenDownAsItStartsAndItsRecordGoesOnceItsEndIsHandled) {
  // The record name joins the pid with the start time the platform reports, here 4242 and 42420.
  const std::string record = std::string(FakeDesktop::engines_folder) + "/4242-42420.json";
  ASSERT_TRUE(call("plugin:shell|spawn",
                   R"({"program": "binaries/Quorsix", "cwd": "/work/run", "channel": "m1", "note": "run a"})")
                  ->ok);
  ASSERT_TRUE(desktop_.files.contains(record));
  // The group equals the pid, and the record keeps the starting window, folder and note.
  EXPECT_EQ(nlohmann::json::parse(desktop_.files[record]), nlohmann::json::parse(R"(
    {"pid": 4242, "group": 4242, "start": 42420, "window": "main", "cwd": "/work/run", "note": "run a"})"));
  desktop_.children["4242"].exit(0);
  EXPECT_TRUE(desktop_.files.contains(record)) << "kept until the page has handled the end";
  // Releasing the channel of the ended run removes its record.
  ASSERT_TRUE(call("plugin:shell|release", R"({"channel": "m1"})")->ok);
  EXPECT_FALSE(desktop_.files.contains(record));
}

TEST_F(Services, TheRunsADeadProgramLeftAreEndedAndHandedToTheirWindowsPageOnce) {
  const std::string folder = FakeDesktop::engines_folder;
  // Two runs of main and one of the console, as a start that was killed left them; one record
  // that is not one.
  desktop_.files[folder + "/300-3000.json"] =
      R"({"pid": 300, "group": 300, "start": 3000, "window": "main", "cwd": "/work/run/a", "note": "run a"})";
  // A start time of 0 marks this record, so the run is reported but its group is not ended.
  desktop_.files[folder + "/301-0.json"] =
      R"({"pid": 301, "group": 301, "start": 0, "window": "main", "cwd": "/work/run/b", "note": "run b"})";
  desktop_.files[folder + "/302-3020.json"] =
      R"({"pid": 302, "group": 302, "start": 3020, "window": "console", "cwd": "/work", "note": ""})";
  // Unparseable record, which is expected to be deleted.
  desktop_.files[folder + "/303-1.json"] = "{not json";
  // This start's own engine is not taken for one of them.
  ASSERT_TRUE(
      call("plugin:shell|spawn", R"({"program": "binaries/Quorsix", "cwd": "/work", "channel": "m9"})")->ok);

  auto adopted = call("plugin:shell|adopt", "{}");
  ASSERT_TRUE(adopted->ok) << adopted->payload;
  EXPECT_EQ(nlohmann::json::parse(adopted->payload), nlohmann::json::parse(R"([
    {"pid": 300, "cwd": "/work/run/a", "note": "run a", "code": null, "left": true},
    {"pid": 301, "cwd": "/work/run/b", "note": "run b", "code": null, "left": true},
    {"pid": 4242, "cwd": "/work", "note": "", "code": null}])"));
  // Ended by their group when their start time is known; one without it may be any process now.
  std::vector<std::string> ended;
  for (const auto& c : desktop_.calls)
    if (c.starts_with("end group")) ended.push_back(c);
  // Only 300 and 302 are ended, by group and with their recorded start times. The console's 302 is
  // ended as well, by the time main has adopted.
  EXPECT_EQ(ended, (std::vector<std::string>{"end group 300 started 3000", "end group 302 started 3020"}));
  EXPECT_FALSE(desktop_.files.contains(folder + "/303-1.json")) << "an unreadable record is dropped";
  // Neither followed nor stopped: they are not this start's children. Released, they are gone.
  EXPECT_FALSE(call("plugin:shell|follow", R"({"pid": 300, "channel": "n1"})")->ok);
  EXPECT_FALSE(call("plugin:shell|kill", R"({"pid": 300})")->ok);
  EXPECT_TRUE(call("plugin:shell|release", R"({"pid": 300})")->ok);
  EXPECT_FALSE(desktop_.files.contains(folder + "/300-3000.json"));
  // Released only by pid 300, so the main page still has 301 to handle.
  EXPECT_TRUE(desktop_.files.contains(folder + "/301-0.json")) << "kept until its page has handled it";
  EXPECT_EQ(
      nlohmann::json::parse(call("plugin:shell|adopt", "{}", "console")->payload),
      nlohmann::json::parse(R"([{"pid": 302, "cwd": "/work", "note": "", "code": null, "left": true}])"));
}

TEST_F(Services, AFloodOfErrorLinesReachesThePageAsItsLastLinesInOneScriptPerRead) {
  ASSERT_TRUE(
      call("plugin:shell|spawn", R"({"program": "binaries/Quorsix", "cwd": "/work", "channel": "c1"})")->ok);
  auto& child = desktop_.children["4242"];
  // 120 lines, then one read, send a single script.
  for (int i = 1; i <= 120; ++i)
    child.line("stderr", "line " + std::to_string(i));
  child.read("stderr");
  // A read right after a send sends nothing: its lines wait, and those still held when the
  // child ends go before its end.
  child.line("stderr", "last words");
  // Read right after that script, so it sends nothing and the line is held.
  child.read("stderr");
  EXPECT_EQ(desktop_.scripts.size(), 1u);
  // The exit first sends the held line as its own script, then the close, for three scripts in
  // all.
  child.exit(3);
  ASSERT_EQ(desktop_.scripts.size(), 3u);
  const std::string& first = desktop_.scripts[0].second;
  EXPECT_NE(first.find(R"({"event":"stderr","line":"line 71","skipped":70})"), std::string::npos) << first;
  EXPECT_EQ(first.find("\"line 70\""), std::string::npos);
  EXPECT_NE(first.find(R"("line":"line 120"})"), std::string::npos);
  EXPECT_EQ(desktop_.scripts[1].second,
            R"(if(window.__kelvara){window.__kelvara.child("c1",{"event":"stderr","line":"last words"});})");
  EXPECT_NE(desktop_.scripts[2].second.find(R"("code":3,"event":"close")"), std::string::npos);
}

// A chosen name with a "\" would be split where the path is read: the dialog refuses it.
TEST_F(Services, DialogsRefuseAChosenNameHoldingABackslash) {
  struct Case {
    const char* command;
    const char* args;
    std::vector<std::string> chosen;
  };
  const Case cases[] = {
      {"plugin:dialog|save", R"({})", {"/work/a\\b/p.kvproj"}},
      {"plugin:dialog|open", R"({})", {"/work/p\\1.kvproj"}},
      {"plugin:dialog|open", R"({"directory": true})", {"/work/in\\to"}},
      {"plugin:dialog|open", R"({"multiple": true})", {"/work/a.kvproj", "/work/b\\c.kvproj"}},
  };
  for (const auto& c : cases) {
    auto answer = call(c.command, c.args);
    // The command is answered only when the test answers the dialog for it.
    desktop_.pending_chooser(c.chosen);
    ASSERT_TRUE(answer->answered) << c.args;
    EXPECT_FALSE(answer->ok) << c.args;
    // The refusal quotes the last chosen path through backslash_name_refusal.
    EXPECT_EQ(answer->payload, backslash_name_refusal(c.chosen.back())) << c.args;
    EXPECT_NE(answer->payload.find("holds a \"\\\""), std::string::npos) << answer->payload;
  }
}

TEST_F(Services, DialogsAnswerWithWhatTheUserChose) {
  // The default path is given with backslashes.
  auto single = call("plugin:dialog|open", R"({"title": "Pick", "defaultPath": "\\work\\a"})");
  EXPECT_FALSE(single->answered) << "the page waits for the dialog";
  // The backslashes reach the platform as forward slashes, "/work/a".
  EXPECT_EQ(desktop_.calls.back(), "choose main Pick /work/a");
  desktop_.pending_chooser(std::vector<std::string>{"/work/a/x.kvproj"});
  // A single pick answers one JSON string.
  EXPECT_EQ(single->payload, R"("/work/a/x.kvproj")");

  auto several = call("plugin:dialog|open", R"({"multiple": true, "directory": true})");
  // With no title the chooser gets the shell's default "Open"; the empty default path leaves the
  // double space.
  EXPECT_EQ(desktop_.calls.back(), "choose main Open  folder");
  desktop_.pending_chooser(std::vector<std::string>{"/a", "/b"});
  // A multiple pick answers an array of paths.
  EXPECT_EQ(several->payload, R"(["/a","/b"])");

  auto cancelled = call("plugin:dialog|save", R"({})");
  desktop_.pending_chooser(std::nullopt);
  // A cancelled dialog answers null.
  EXPECT_EQ(cancelled->payload, "null");

  auto asked = call("plugin:dialog|ask", R"({"message": "Overwrite?"})");
  // An ask without buttons goes to show_message under the default title.
  EXPECT_EQ(desktop_.calls.back(), "message Kelvara: Overwrite?");
  EXPECT_FALSE(asked->answered);
  // The user's choice reaches the page as a JSON boolean.
  desktop_.pending_message(false);
  EXPECT_EQ(asked->payload, "false");

  auto told = call("plugin:dialog|message", R"({"message": "Done", "title": "Run"})");
  EXPECT_EQ(told->payload, "null") << "an alert does not keep the page waiting";
  // The ask's callback is still stored after being called. This only passes because the alert gave
  // the fake an empty callback, which replaced it.
  EXPECT_FALSE(desktop_.pending_message) << "nobody waits for the alert's answer";
}

TEST_F(Services, AQuestionWithItsOwnButtonsAnswersTheChosenLabelOrNullForAClosedBox) {
  const char* args = R"({"message": "Save changes to \"Weld\" before closing?", "title": "Close",
                         "kind": "warning", "buttons": ["Save", "Don't save", "Cancel"]})";
  struct Case {
    std::optional<std::size_t> chosen;
    const char* answer;
  };
  // Index 0 to 2 picks the label in button order; a box closed without a choice gives null.
  const Case cases[] = {{0, R"("Save")"}, {1, R"("Don't save")"}, {2, R"("Cancel")"}, {std::nullopt, "null"}};
  for (const auto& c : cases) {
    // Asked from the console, so the platform log names that window.
    auto asked = call("plugin:dialog|ask", args, "console");
    EXPECT_EQ(
        desktop_.calls.back(),
        "ask console Close: Save changes to \"Weld\" before closing? [Save] [Don't save] [Cancel] warning");
    EXPECT_FALSE(asked->answered) << "the page waits for the answer";
    desktop_.pending_question(c.chosen);
    EXPECT_TRUE(asked->ok);
    EXPECT_EQ(asked->payload, c.answer);
  }
}

TEST_F(Services, AQuestionWithATagIsWithdrawnByItAsABoxClosedWithoutAChoice) {
  auto asked =
      call("plugin:dialog|ask", R"({"message": "Stop it?", "buttons": ["Stop", "Cancel"], "tag": "close"})");
  auto other = call("plugin:dialog|withdraw", R"({"tag": "other"})");
  // Withdrawing answers null whether or not a question matched.
  EXPECT_EQ(other->payload, "null");
  EXPECT_FALSE(asked->answered) << "another tag withdraws nothing";
  auto withdrawn = call("plugin:dialog|withdraw", R"({"tag": "close"})");
  EXPECT_EQ(withdrawn->payload, "null");
  EXPECT_TRUE(asked->answered);
  EXPECT_EQ(asked->payload, "null");
  // A withdraw without a tag is refused.
  EXPECT_FALSE(call("plugin:dialog|withdraw", R"({})")->ok);
}

TEST_F(Services, OpenPickersOfferEveryFileAfterTheirOwnFilterAndSaveDialogsDoNot) {
  const std::string project = R"({"filters": [{"name": "Project", "extensions": ["kvproj"]}]})";
  call("plugin:dialog|open", project);
  // Open pickers get the page's filters followed by "All files" with "*".
  ASSERT_EQ(desktop_.chooser_filters.size(), 2u);
  EXPECT_EQ(desktop_.chooser_filters[0].name, "Project");
  EXPECT_EQ(desktop_.chooser_filters[0].extensions, std::vector<std::string>{"kvproj"});
  EXPECT_EQ(desktop_.chooser_filters[1].name, "All files");
  EXPECT_EQ(desktop_.chooser_filters[1].extensions, std::vector<std::string>{"*"});
  call("plugin:dialog|save", project);
  // A save keeps only the page's own filter.
  ASSERT_EQ(desktop_.chooser_filters.size(), 1u) << "a save names the one kind of file it writes";
  call("plugin:dialog|open", R"({"directory": true})");
  // A folder picker gets no filters.
  EXPECT_TRUE(desktop_.chooser_filters.empty());
}

TEST_F(Services, WindowOperationsReachTheNamedWindow) {
  EXPECT_EQ(call("plugin:window|list", "{}")->payload, R"(["console","main"])");
  // With no label the command targets the calling window, main here.
  EXPECT_EQ(call("plugin:window|is_maximized", "{}")->payload, "true");
  EXPECT_EQ(call("plugin:window|title", R"({"label": "console"})")->payload, R"("Kelvara \"1\"")");
  EXPECT_EQ(call("plugin:window|inner_size", "{}")->payload, R"({"height":700,"width":1200})");
  EXPECT_EQ(call("plugin:window|set_size", R"({"label": "console", "width": 900})")->payload, "null");
  // The height, missing from the request, becomes 600. It is not the 700 the window reports.
  EXPECT_EQ(desktop_.calls.back(), "size console 900x600");
  auto closed = call("plugin:window|close", "{}", "console");
  EXPECT_EQ(closed->payload, "null");
  // Close targets the calling window, the console.
  EXPECT_EQ(desktop_.calls.back(), "action console " + std::to_string(int(Desktop::WindowAction::Close)));
  EXPECT_TRUE(call("plugin:webview|create_webview_window", R"({"label": "w2", "url": "/console"})")->ok);
  // Without a title the label is used, and the minimum size defaults to 0x0.
  EXPECT_EQ(desktop_.calls.back(), "create w2 /console w2 min 0x0");
  EXPECT_TRUE(call("plugin:webview|create_webview_window",
                   R"({"label": "w3", "url": "/console", "minWidth": 480, "minHeight": 320})")
                  ->ok);
  EXPECT_EQ(desktop_.calls.back(), "create w3 /console w3 min 480x320");
  EXPECT_TRUE(call("plugin:webview|create_webview_window",
                   R"({"label": "w4", "url": "/console", "centerOver": "main"})")
                  ->ok);
  EXPECT_EQ(desktop_.calls.back(), "create w4 /console w4 min 0x0 over main");
  EXPECT_EQ(call("plugin:window|set_progress", R"({"fraction": 0.25})")->payload, "null");
  // A fraction of 0.25 is shown on the launcher entry derived from the identifier.
  EXPECT_EQ(desktop_.calls.back(),
            "progress application://org.example.app.desktop /org/example/app/LauncherEntry 0.250000 shown");
  EXPECT_EQ(call("plugin:window|set_progress", R"({"fraction": null})")->payload, "null");
  // A null fraction hides the progress and sends 0.
  EXPECT_EQ(desktop_.calls.back(),
            "progress application://org.example.app.desktop /org/example/app/LauncherEntry 0.000000 hidden");
  EXPECT_EQ(call("plugin:path|resolve_directory", R"({"directory": "home"})")->payload, R"("/home/u")");
  EXPECT_EQ(call("plugin:path|resolve_directory", R"({"directory": "app_data"})")->payload,
            R"("/home/u/.local/share/app")");
  EXPECT_EQ(call("plugin:window|set_theme", R"({"scheme": "dark"})", "console")->payload, "null");
  // The scheme applies to the calling window.
  EXPECT_EQ(desktop_.calls.back(), "scheme console dark");
  call("plugin:window|set_theme", R"({"scheme": "light"})");
  EXPECT_EQ(desktop_.calls.back(), "scheme main light");
}

TEST_F(Services, WindowSizesAreWholePositivePixelCountsWithinTheMaximum) {
  struct Case {
    const char* args;
    const char* platform_call; // what the platform is asked, or nullptr for a refusal
    const char* refusal = "";
  };
  // Sides are whole numbers from 1 to 16384; 2e3 and 960.0 count as whole. A missing width becomes
  // 800. Refusals name the bad number, or the JSON type when the value is not a number.
  const Case cases[] = {
      {R"({"width": 1200, "height": 800})", "size main 1200x800"},
      {R"({"width": 1, "height": 16384})", "size main 1x16384"},
      {R"({"width": 2e3, "height": 960.0})", "size main 2000x960"},
      {R"({"height": 640})", "size main 800x640"},
      {R"({"width": 70000, "height": 70000})", nullptr,
       "invalid window width 70000: a window side is a whole number of pixels from 1 to 16384"},
      {R"({"width": 16385, "height": 600})", nullptr, "invalid window width 16385"},
      {R"({"width": 800, "height": -5})", nullptr, "invalid window height -5"},
      {R"({"width": 0, "height": 600})", nullptr, "invalid window width 0"},
      {R"({"width": 1e308, "height": 600})", nullptr, "invalid window width 1e+308"},
      {R"({"width": 1200.5, "height": 600})", nullptr, "invalid window width 1200.5"},
      {R"({"width": 18446744073709551615, "height": 600})", nullptr,
       "invalid window width 18446744073709551615"},
      {R"({"width": "800", "height": 600})", nullptr, "invalid window width string"},
      {R"({"width": 800, "height": null})", nullptr, "invalid window height null"},
      {R"({"width": [800], "height": 600})", nullptr, "invalid window width array"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    for (const char* command : {"plugin:window|set_size", "plugin:webview|create_webview_window"}) {
      SCOPED_TRACE(command);
      // Cleared so that each command's single platform call can be counted alone.
      desktop_.calls.clear();
      std::string args = c.args;
      if (std::string_view(command).starts_with("plugin:webview"))
        args.insert(1, R"("label": "sized", "url": "/console", )");
      auto answer = call(command, args);
      ASSERT_TRUE(answer->answered);
      if (c.platform_call) {
        EXPECT_TRUE(answer->ok) << answer->payload;
        ASSERT_EQ(desktop_.calls.size(), 1u);
        // The create log shows the minimum size, not these sizes, so only set_size's log text is
        // compared.
        if (std::string_view(command).starts_with("plugin:window")) {
          EXPECT_EQ(desktop_.calls[0], c.platform_call);
        }
      } else {
        EXPECT_FALSE(answer->ok);
        EXPECT_TRUE(answer->payload.starts_with(c.refusal)) << answer->payload;
        EXPECT_TRUE(desktop_.calls.empty()) << desktop_.calls.front();
      }
    }
  }
}

TEST_F(Services, MessageTextsReachThePlatformWholeWithWhatCannotBeShownEscaped) {
  struct Case {
    const char* operation;
    const char* buttons;
    const char* shown;
  };
  const Case cases[] = {
      {"message", "", "message Kel\\0vara: first line\nsecond\\0hidden\\u{1}\tend"},
      {"ask", "", "message Kel\\0vara: first line\nsecond\\0hidden\\u{1}\tend"},
      {"ask", R"(, "buttons": ["Keep"])",
       "ask main Kel\\0vara: first line\nsecond\\0hidden\\u{1}\tend [Keep]"},
  };
  for (const auto& c : cases) {
    desktop_.calls.clear();
    call(std::string("plugin:dialog|") + c.operation,
         std::string(R"({"message": "first line\nsecond\u0000hidden\u0001\tend", "title": "Kel\u0000vara")") +
             c.buttons + "}");
    ASSERT_FALSE(desktop_.calls.empty()) << c.operation << c.buttons;
    EXPECT_EQ(desktop_.calls.back(), c.shown) << c.operation << c.buttons;
  }
  ASSERT_TRUE(
      call("plugin:webview|create_webview_window", R"({"label": "w3", "url": "/", "title": "Con\u0000sole"})")
          ->ok);
  // A window title is escaped in the same way.
  EXPECT_EQ(desktop_.calls.back(), "create w3 / Con\\0sole min 0x0");
}

TEST_F(Services, AStoppedPageIsToldToTheUserOfItsWindow) {
  // Shown as an alert with the default title in the named window.
  report_page_stopped(desktop_, "console");
  EXPECT_EQ(desktop_.calls.back(), std::string("message Kelvara: ") + page_stopped_text);
  // No callback is stored, so the report never waits on the user.
  EXPECT_FALSE(desktop_.pending_message) << "nothing waits for the user to read it";
}

// A file is read as text only when it is UTF-8 of Unicode scalar values without a NUL.
TEST_F(Services, AFileIsReadAsTextOnlyWhenItIsUtf8WithoutNul) {
  struct Case {
    std::string bytes;
    bool text;
  };
  // Cases accept full scalar values up to U+10FFFF, including U+FFFF. They refuse NUL, stray or
  // missing continuation bytes, overlong forms, surrogates, and anything past U+10FFFF.
  const Case cases[] = {
      {"", true},
      {"plain ASCII\n", true},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", true}, // é € 😀
      {"\xef\xbf\xbf", true},                         // U+FFFF is a character of its own
      {"\xf4\x8f\xbf\xbf", true},                     // U+10FFFF, the last
      {std::string("a\0b", 3), false},
      {"\xff", false},
      {"\xc3", false},             // cut short
      {"\xc0\xaf", false},         // overlong '/'
      {"\xe0\x80\xaf", false},     // overlong '/'
      {"\xed\xa0\x80", false},     // a surrogate
      {"\xf4\x90\x80\x80", false}, // beyond U+10FFFF
      {"\xe2\x82", false},         // cut short
      {"\xe2\x28\xa1", false},     // bad continuation
      {"\x80", false},             // continuation without a lead
  };
  for (const auto& c : cases) {
    // The same path is rewritten for each case.
    desktop_.files["/work/t.txt"] = c.bytes;
    const auto read = call("plugin:fs|read_text_file", R"({"path": "/work/t.txt"})");
    ASSERT_TRUE(read->answered);
    EXPECT_EQ(read->ok, c.text) << testing::PrintToString(c.bytes) << ": " << read->payload;
    if (c.text)
      EXPECT_EQ(nlohmann::json::parse(read->payload).get<std::string>(), c.bytes);
    else
      EXPECT_EQ(read->payload, "the file is not valid UTF-8 text: /work/t.txt");
  }
}

} // namespace
} // namespace kv::shell
