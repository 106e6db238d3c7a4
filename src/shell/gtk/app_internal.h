#pragma once
// The shell's private view of the running application.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <string>
#include <vector>

#include "shell/event_listeners.h"
#include "shell/shell.h"

namespace tv::shell {

struct PressedButton {
  bool valid = false;
  int button = 0;
  int x_root = 0;
  int y_root = 0;
  guint32 time = 0;
};

struct App {
  Context context;
  Builder hooks;
  StateManager states;
  EventListeners listeners;
  std::string main_label = "main";
  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* web_context = nullptr;
  WebKitUserContentManager* content_manager = nullptr;
  PressedButton pressed;
  std::atomic<int> exit_code{0};
  bool setup_done = false;
  bool tray_host = false;   // a status-notifier host is on the session bus
  guint tray_host_watch = 0;
  std::vector<GObject*> kept;  // tray objects, alive until the process ends
};

// Runs `fn` on the main thread: at once when called there, else queued.
void run_on_main(std::function<void()> fn);

// Hands an event to every page listener (main thread).
void deliver_event(App& app, const std::string& event, const std::string& payload_json);

// "plugin:app|..", "plugin:event|..", "plugin:window|.." and the other core modules.
void handle_core_command(App& app, const std::string& module, const std::string& command,
                         const nlohmann::json& args, Reply reply);

// Drag and drop of files onto the web view, reported as page events.
void connect_file_drops(App& app);

// The script-message handler's name, and the web view's origin.
inline constexpr const char* kMessageHandler = "tessvane";
inline constexpr const char* kScheme = "tessvane";
inline constexpr const char* kOrigin = "tessvane://localhost";

}  // namespace tv::shell
