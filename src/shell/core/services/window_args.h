#pragma once

// The arguments the "window" and "webview" services share.

#include <nlohmann/json.hpp>
#include <string>

#include "base/result.h"
#include "shell/core/desktop.h"

namespace kv::shell {

// The largest window width or height a call may ask for, in pixels: beyond any monitor's work
// area of today, and far below the sizes at which the web view's buffers exhaust the memory.
constexpr int max_window_side = 16384;

// A window side asked for by a call: absent gives `fallback`, else a whole number of pixels
// from 1 to the maximum (an integral float such as 2e3 counts as whole).
Result<int> window_side(const nlohmann::json& args, const char* key, int fallback);

// The labels of the windows, as the JSON list both services answer.
std::string labels_json(Desktop& desktop);

} // namespace kv::shell
