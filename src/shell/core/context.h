#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/core/assets.h"
#include "shell/core/capability.h"

namespace kv::shell {

// One window of the configuration, created when the application starts.
struct WindowConfig {
  std::string label;
  std::string url = "index.html";
  std::string title;
  int width = 800;
  int height = 600;
  // The smallest size the user can give the window; 0 for none.
  int min_width = 0;
  int min_height = 0;
  bool transparent = false;
  // The label of a window to open centred over; empty for where the desktop puts it.
  std::string center_over;
  bool decorations = true;
  bool resizable = true;
  bool maximized = false;
  bool visible = true;
  bool focus = true;
  bool create = true;
};

// The application's fixed description, read from the configuration file built into the program.
struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;
  // Programs shipped beside the executable, by the names the pages use ("binaries/Quorsix").
  std::vector<std::string> external_bin;
  // Addresses the shell opens in the system browser must match this (the Help menu's pages,
  // which the pages take from the same file, among them).
  std::string open_url_pattern;
};

// Everything the shell is built from: configuration, permissions, embedded pages, icon.
struct AppContext {
  AppConfig config;
  Capability capability;
  AssetTable assets;
  std::span<const std::string_view> script_digests;
  std::string_view window_icon_png;
};

// The default pattern for addresses opened in the system browser.
inline constexpr std::string_view default_open_url_pattern = R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)";

// Reads the configuration file; throws std::runtime_error naming what is wrong.
AppConfig parse_app_config(std::string_view file_text);

// Builds the context from the texts and tables the build embedded; throws on a bad file.
AppContext make_app_context(std::string_view config_json, std::string_view capability_json, AssetTable assets,
                            std::span<const std::string_view> script_digests,
                            std::string_view window_icon_png);

} // namespace kv::shell

namespace kv {
// Builds the generated application context (configuration, permissions, embedded pages). The
// build writes its body from the configuration folder and the built pages.
shell::AppContext build_app_context();
} // namespace kv
