#pragma once

// The shell's services, which the pages call as "plugin:<service>|<operation>": each reads its
// arguments, checks its scopes and shapes its answers, and makes its platform calls through a
// Desktop, which must outlive it. One file each in this folder.

#include <memory>
#include <string>
#include <vector>

#include "shell/core/desktop.h"
#include "shell/core/shell.h"

namespace kv::shell {

// Every service of the shell, in the order they are initialised; the one list the program
// registers (src/app/run.cpp).
std::vector<std::unique_ptr<Plugin>> shell_services(Desktop& desktop);

// Each on its own, for a shell made of only some of them.
std::unique_ptr<Plugin> make_event_service();                   // listen, unlisten, emit, emit_to
std::unique_ptr<Plugin> make_app_info_service();                // "app": version, name, identifier
std::unique_ptr<Plugin> make_path_service(Desktop& desktop);    // well-known folders
std::unique_ptr<Plugin> make_window_service(Desktop& desktop);  // the windows
std::unique_ptr<Plugin> make_webview_service(Desktop& desktop); // windows made at run time
std::unique_ptr<Plugin> make_dialog_service(Desktop& desktop);  // file choosers, messages, questions
std::unique_ptr<Plugin> make_shell_service(Desktop& desktop);   // child processes and links
std::unique_ptr<Plugin> make_fs_service(Desktop& desktop);      // files within the scopes
std::unique_ptr<Plugin> make_opener_service(Desktop& desktop);  // folders in the file manager

// Tells the user of window `label` that its page stopped unexpectedly and is being loaded
// again; recorded like a page's message in a run with scripted dialog answers.
inline constexpr const char* page_stopped_text =
    "The window's page stopped unexpectedly and is being reloaded. The open project is opened "
    "again, with an offer to restore the changes that were not saved. Simulations that were "
    "running go on, and are recorded when they end.";
void report_page_stopped(Desktop& desktop, const std::string& label);

} // namespace kv::shell
