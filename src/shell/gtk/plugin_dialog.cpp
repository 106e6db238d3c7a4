// The dialog plug-in: file and folder choosers through the desktop's native
// chooser, message boxes, and the page's alert/confirm replaced by them.
#include <memory>

#include "shell/bridge.h"
#include "shell/gtk/app_internal.h"
#include "shell/page_scripts.h"

namespace tv::shell {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// GTK 3 patterns match case-sensitively: "mp4" becomes "*.[mM][pP]4".
std::string extension_pattern(const std::string& ext) {
  if (ext == "*") return "*";
  std::string pattern = "*.";
  for (unsigned char c : ext) {
    if (std::isalpha(c)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(c));
      pattern += static_cast<char>(std::toupper(c));
      pattern += ']';
    } else if (c == '[' || c == ']' || c == '*' || c == '?') {
      pattern += '[';
      pattern += static_cast<char>(c);
      pattern += ']';
    } else {
      pattern += static_cast<char>(c);
    }
  }
  return pattern;
}

struct OpenRequest {
  Reply reply;
  bool multiple = false;
  GtkFileChooserNative* chooser = nullptr;
};

void on_open_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<OpenRequest> req(static_cast<OpenRequest*>(data));
  if (response != GTK_RESPONSE_ACCEPT) {
    req->reply.resolve(nullptr);
  } else {
    ordered_json paths = ordered_json::array();
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* f = files; f; f = f->next) {
      paths.push_back(static_cast<const char*>(f->data));
      g_free(f->data);
    }
    g_slist_free(files);
    if (req->multiple) req->reply.resolve(paths);
    else if (paths.empty()) req->reply.resolve(nullptr);
    else req->reply.resolve(paths.front());
  }
  g_object_unref(dialog);
}

void open_dialog(App& app, const json& args, Reply reply) {
  const json options = args.value("options", json::object());
  try {
    const bool directory = options.value("directory", false);
    const bool multiple = options.value("multiple", false);
    const std::string title = options.contains("title") && options["title"].is_string()
                                  ? options["title"].get<std::string>()
                                  : std::string(directory ? "Choose a folder" : "Choose a file");
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title.c_str(), app.window,
        directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
        directory ? "_Select" : "_Open", "_Cancel");
    GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
    gtk_file_chooser_set_select_multiple(fc, multiple);
    gtk_file_chooser_set_local_only(fc, TRUE);
    if (options.contains("defaultPath") && options["defaultPath"].is_string()) {
      const std::string path = options["defaultPath"].get<std::string>();
      if (g_file_test(path.c_str(), G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(fc, path.c_str());
      else gtk_file_chooser_set_filename(fc, path.c_str());
    }
    if (!directory && options.contains("filters") && options["filters"].is_array()) {
      for (const auto& f : options["filters"]) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.value("name", std::string()).c_str());
        for (const auto& ext : f.value("extensions", std::vector<std::string>{}))
          gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
        gtk_file_chooser_add_filter(fc, filter);
      }
    }
    auto* req = new OpenRequest{std::move(reply), multiple, chooser};
    g_signal_connect(chooser, "response", G_CALLBACK(on_open_response), req);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
  } catch (const json::exception& e) {
    reply.reject(invalid_args_text("options", "plugin:dialog|open", e.what()));
  }
}

struct MessageRequest {
  Reply reply;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<MessageRequest> req(static_cast<MessageRequest*>(data));
  req->reply.resolve(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void message_dialog(App& app, const json& args, Reply reply) {
  auto message = read_arg<std::string>(args, "message", "plugin:dialog|message");
  if (!message) return reply.reject(message.error());
  auto title = read_optional_arg<std::string>(args, "title", "plugin:dialog|message",
                                              app.context.config.product_name);
  auto kind = read_optional_arg<std::string>(args, "kind", "plugin:dialog|message", "info");
  auto buttons = read_optional_arg<std::string>(args, "buttons", "plugin:dialog|message", "Ok");
  if (!title) return reply.reject(title.error());
  if (!kind) return reply.reject(kind.error());
  if (!buttons) return reply.reject(buttons.error());

  GtkMessageType type = GTK_MESSAGE_INFO;
  if (kind.value() == "warning") type = GTK_MESSAGE_WARNING;
  else if (kind.value() == "error") type = GTK_MESSAGE_ERROR;
  GtkButtonsType gtk_buttons = GTK_BUTTONS_OK;
  if (buttons.value() == "OkCancel") gtk_buttons = GTK_BUTTONS_OK_CANCEL;
  else if (buttons.value() == "YesNo") gtk_buttons = GTK_BUTTONS_YES_NO;

  GtkWidget* dialog = gtk_message_dialog_new(app.window, GTK_DIALOG_MODAL, type, gtk_buttons,
                                             "%s", message.value().c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.value().c_str());
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response),
                   new MessageRequest{std::move(reply)});
  gtk_widget_show_all(dialog);
}

}  // namespace

Plugin dialog_plugin() {
  return Plugin{"dialog",
                [](App& app, const std::string& command, const json& args, Reply reply) {
                  if (command == "open") return open_dialog(app, args, reply);
                  if (command == "message") return message_dialog(app, args, reply);
                  reply.reject("plugin:dialog|" + command + " is not available in this shell");
                },
                dialog_init_script()};
}

}  // namespace tv::shell
