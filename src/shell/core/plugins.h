#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/core/desktop.h"
#include "shell/core/shell.h"

namespace kv::shell {

// The text argument `key` of a call, or nothing when it is missing or not a text.
std::optional<std::string> text_arg(const nlohmann::json& args, std::string_view key);

// Whether `bytes` are UTF-8 text without NUL characters, as the file service requires of a
// file read as text: no overlong forms, no surrogates, nothing beyond U+10FFFF.
bool is_utf8_text(std::string_view bytes);

// The largest window width or height a call may ask for, in pixels: beyond any monitor's work
// area of today, and far below the sizes at which the web view's buffers exhaust the memory.
constexpr int max_window_side = 16384;

// The plugins the pages call: the operations, argument reading and scope checks of each,
// making their platform calls through `desktop`, which must outlive them.
std::unique_ptr<Plugin> make_dialog_plugin(Desktop& desktop);
std::unique_ptr<Plugin> make_shell_plugin(Desktop& desktop);
std::unique_ptr<Plugin> make_fs_plugin(Desktop& desktop);
std::unique_ptr<Plugin> make_opener_plugin(Desktop& desktop);

// The windowing services: the windows, web views created at run time, well-known folders.
// `identifier` is the application's own (the configuration's), which names its launcher entry.
std::unique_ptr<Plugin> make_window_service(Desktop& desktop, std::string identifier);
std::unique_ptr<Plugin> make_webview_service(Desktop& desktop);
std::unique_ptr<Plugin> make_path_service(Desktop& desktop);

// Tells the user of window `label` that its page stopped unexpectedly and is being loaded
// again; recorded like a page's message in a run with scripted dialog answers.
inline constexpr const char* page_stopped_text =
    "The window's page stopped unexpectedly and is being reloaded. A project saved to a file is "
    "opened again from it; changes that were not saved are lost.";
void report_page_stopped(Desktop& desktop, const std::string& label);

} // namespace kv::shell
