// The WebDriver hooks: in a run started with --automation, a driver's session takes over the
// main window's page instead of opening a window of its own.

#include "shell/gtk/gtk_shell.h"

namespace kv::shell::gtk {

namespace {

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer) {
  // The driver takes over the main window's page.
  if (WebWindow* main = runtime().windows.find("main")) return main->view;
  return nullptr;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "kelvara");
  webkit_application_info_set_version(info, 0, 0, 0);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), nullptr);
}

} // namespace

void allow_webdriver(WebKitWebContext* context) {
  webkit_web_context_set_automation_allowed(context, TRUE);
  g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
}

} // namespace kv::shell::gtk
