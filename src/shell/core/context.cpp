/*
 * Turns the configuration text built into the program into an AppConfig and pairs it with the
 * parsed capability and the embedded tables to form an AppContext. parse_app_config reads the
 * required fields strictly, fills optional window fields only when present, and then checks the
 * version's shape. make_app_context calls it first, so a bad configuration is reported before the
 * capability is read.
 */
#include "shell/core/context.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace kv::shell {

namespace {

// A missing key leaves the field's default. A present key of the wrong type throws a JSON
// exception, which the catch below turns into a runtime_error.
template <typename T> void read(const nlohmann::json& object, const char* key, T& out) {
  if (object.contains(key)) out = object.at(key).get<T>();
}

} // namespace

AppConfig parse_app_config(std::string_view file_text) {
  // Broken JSON throws nlohmann's parse error here, before the try, so it is not rewrapped as "bad
  // configuration".
  const auto file = nlohmann::json::parse(file_text); // throws on broken JSON
  AppConfig config;
  try {
    config.product_name = file.at("productName").get<std::string>();
    config.version = file.at("version").get<std::string>();
    config.identifier = file.at("identifier").get<std::string>();
    const auto& app = file.at("app");
    for (const auto& w : app.at("windows")) {
      WindowConfig window;
      // A window without a label is "main". Two such windows would share that label.
      window.label = w.value("label", "main");
      read(w, "url", window.url);
      read(w, "title", window.title);
      read(w, "width", window.width);
      read(w, "height", window.height);
      read(w, "minWidth", window.min_width);
      read(w, "minHeight", window.min_height);
      read(w, "transparent", window.transparent);
      read(w, "decorations", window.decorations);
      read(w, "resizable", window.resizable);
      read(w, "maximized", window.maximized);
      read(w, "visible", window.visible);
      read(w, "focus", window.focus);
      read(w, "create", window.create);
      config.windows.push_back(std::move(window));
    }
    if (file.contains("bundle")) read(file.at("bundle"), "externalBin", config.external_bin);
    // The default is set first, so only a "plugins.shell.open" entry replaces it.
    config.open_url_pattern = std::string(default_open_url_pattern);
    if (file.contains("plugins") && file.at("plugins").contains("shell"))
      read(file.at("plugins").at("shell"), "open", config.open_url_pattern);
  } catch (const nlohmann::json::exception& e) {
    throw std::runtime_error(std::string("bad configuration: ") + e.what());
  }
  // The version is read as major.minor.patch.
  int major = 0, minor = 0, patch = 0;
  char tail = 0;
  // Exactly 3 conversions are required, so the trailing %c must find nothing. "1.2.3" gives 3 and
  // passes; "1.2.3-beta" gives 4 because tail reads '-'; "1.2" gives 2. Both of those fail.
  if (std::sscanf(config.version.c_str(), "%d.%d.%d%c", &major, &minor, &patch, &tail) != 3)
    throw std::runtime_error("bad configuration: version " + config.version + " is not major.minor.patch");
  return config;
}

AppContext make_app_context(std::string_view config_json, std::string_view capability_json, AssetTable assets,
                            std::span<const std::string_view> script_digests,
                            std::string_view window_icon_png) {
  AppContext context;
  context.config = parse_app_config(config_json);
  // A broken capability text throws nlohmann's parse error here, not the runtime_error that
  // parse_capability documents.
  context.capability = parse_capability(nlohmann::json::parse(capability_json));
  // The span and the string_view only view their data, so what the build embedded must outlive the
  // context.
  context.assets = assets;
  context.script_digests = script_digests;
  context.window_icon_png = window_icon_png;
  return context;
}

} // namespace kv::shell
