/*
 * Builds what a launcher-entry progress signal carries for the program: the application URI from
 * its desktop entry id, an object path made from the reverse-domain identifier, and a progress
 * value with whether it is shown.
 */
#include "shell/core/launcher_entry.h"

#include <algorithm>
#include <cmath>

namespace kv::shell {

std::string desktop_entry_id(std::string_view identifier) {
  return std::string(identifier) + ".desktop";
}

LauncherUpdate launcher_update(std::string_view identifier, const nlohmann::json& fraction) {
  LauncherUpdate update;
  update.app_uri = "application://" + desktop_entry_id(identifier);
  // An object path takes only letters, digits and "_" between its slashes, none of them empty.
  update.object_path = "/";
  // Each dot starts a new segment unless the path already ends in a slash, so a leading or doubled
  // dot adds no empty one; "org.ex-ample.App" gives "/org/ex_ample/App/LauncherEntry".
  for (char c : identifier) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    if (c != '.')
      update.object_path += plain ? c : '_';
    else if (update.object_path.back() != '/')
      update.object_path += '/';
  }
  if (update.object_path.back() != '/') update.object_path += '/';
  update.object_path += "LauncherEntry";
  if (fraction.is_number()) {
    const double value = fraction.get<double>();
    // A NaN or infinite number leaves the progress hidden, like a non-number.
    if (std::isfinite(value)) {
      update.progress = std::clamp(value, 0.0, 1.0);
      update.progress_visible = true;
    }
  }
  return update;
}

} // namespace kv::shell
