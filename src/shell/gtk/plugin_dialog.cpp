// The dialog plug-in on GTK: file and folder choosers through the desktop's
// native chooser, and message boxes.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/gtk/app_internal.h"

namespace tv::shell {
namespace {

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
  std::optional<std::vector<std::string>> chosen;
  if (response == GTK_RESPONSE_ACCEPT) {
    chosen.emplace();
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* f = files; f; f = f->next) {
      chosen->push_back(static_cast<const char*>(f->data));
      g_free(f->data);
    }
    g_slist_free(files);
  }
  req->reply.resolve(open_dialog_answer(chosen, req->multiple));
  g_object_unref(dialog);
}

struct MessageRequest {
  Reply reply;
};

void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<MessageRequest> req(static_cast<MessageRequest*>(data));
  req->reply.resolve(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

void show_open_dialog(App& app, const OpenDialogOptions& options, Reply reply) {
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
      options.title.c_str(), app.window,
      options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN,
      options.directory ? "_Select" : "_Open", "_Cancel");
  GtkFileChooser* fc = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(fc, options.multiple);
  gtk_file_chooser_set_local_only(fc, TRUE);
  if (options.default_path) {
    const char* path = options.default_path->c_str();
    if (g_file_test(path, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(fc, path);
    else gtk_file_chooser_set_filename(fc, path);
  }
  for (const auto& f : options.filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions)
      gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
    gtk_file_chooser_add_filter(fc, filter);
  }
  auto* req = new OpenRequest{std::move(reply), options.multiple, chooser};
  g_signal_connect(chooser, "response", G_CALLBACK(on_open_response), req);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void show_message_dialog(App& app, const MessageDialogOptions& options, Reply reply) {
  GtkMessageType type = GTK_MESSAGE_INFO;
  if (options.kind == MessageKind::Warning) type = GTK_MESSAGE_WARNING;
  else if (options.kind == MessageKind::Error) type = GTK_MESSAGE_ERROR;
  GtkButtonsType buttons = GTK_BUTTONS_OK;
  if (options.buttons == MessageButtons::OkCancel) buttons = GTK_BUTTONS_OK_CANCEL;
  else if (options.buttons == MessageButtons::YesNo) buttons = GTK_BUTTONS_YES_NO;

  GtkWidget* dialog = gtk_message_dialog_new(app.window, GTK_DIALOG_MODAL, type, buttons, "%s",
                                             options.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response),
                   new MessageRequest{std::move(reply)});
  gtk_widget_show_all(dialog);
}

}  // namespace tv::shell
