#pragma once
// The shell's private view of the running application.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "shell/common/app_core.h"

namespace tv::shell {

struct PressedButton {
  bool valid = false;
  int button = 0;
  int x_root = 0;
  int y_root = 0;
  guint32 time = 0;
};

struct App : AppCore {
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* web_context = nullptr;
  WebKitUserContentManager* content_manager = nullptr;
  PressedButton pressed;
  bool tray_host = false;   // a status-notifier host is on the session bus
  guint tray_host_watch = 0;
  GDBusConnection* session_bus = nullptr;  // flushed at exit: the tray menu's last reply
  std::vector<GObject*> kept;  // tray objects, alive until the process ends
};

// Drag and drop of files onto the web view, reported as page events.
void connect_file_drops(App& app);

// The script-message handler's name, and the web view's origin.
inline constexpr const char* kMessageHandler = "tessvane";
inline constexpr const char* kScheme = "tessvane";
inline constexpr const char* kOrigin = "tessvane://localhost";

}  // namespace tv::shell
