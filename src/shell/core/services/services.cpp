/*
 * Builds the full list of shell services, one per factory, in the order pushed here; the event and
 * app-info services are made without the Desktop, and the others are given it.
 */
#include "shell/core/services/services.h"

namespace kv::shell {

std::vector<std::unique_ptr<Plugin>> shell_services(Desktop& desktop) {
  std::vector<std::unique_ptr<Plugin>> services;
  services.push_back(make_event_service());
  services.push_back(make_app_info_service());
  services.push_back(make_path_service(desktop));
  services.push_back(make_window_service(desktop));
  services.push_back(make_webview_service(desktop));
  services.push_back(make_dialog_service(desktop));
  services.push_back(make_shell_service(desktop));
  services.push_back(make_fs_service(desktop));
  services.push_back(make_opener_service(desktop));
  return services;
}

} // namespace kv::shell
