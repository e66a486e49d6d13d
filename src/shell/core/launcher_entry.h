#pragma once

// The task-bar progress of a desktop launcher: what the launcher-entry signal carries that the
// docks and panels of Linux desktops read for the application's icon.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kv::shell {

inline constexpr const char* launcher_entry_interface = "com.canonical.Unity.LauncherEntry";

struct LauncherUpdate {
  // "application://<desktop entry id>", the entry the launcher shows for the program.
  std::string app_uri;
  // Where the signal is sent from; the launcher matches the entry by `app_uri` alone.
  std::string object_path;
  double progress = 0;
  bool progress_visible = false;
};

// The desktop entry id of an application with reverse-domain identifier `identifier`.
std::string desktop_entry_id(std::string_view identifier);

// The update for a page's progress value: a number is the fraction done, held to 0..1; null,
// or anything that is not a number, hides the progress.
LauncherUpdate launcher_update(std::string_view identifier, const nlohmann::json& fraction);

} // namespace kv::shell
