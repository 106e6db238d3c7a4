// Files dropped on the web view, reported to the page as the events
// "tessvane://drag-enter" {paths, position}, "tessvane://drag-over" {position},
// "tessvane://drag-leave" null and "tessvane://drag-drop" {paths, position}.
// Drags that carry no file list stay WebKit's own.
#include "shell/gtk/app_internal.h"

namespace tv::shell {
namespace {

struct DropState {
  App* app = nullptr;
  bool entered = false;   // drag-enter sent for this drag
  bool dropping = false;  // the data asked for belongs to a drop
  guint pending_leave = 0;
  int x = 0;
  int y = 0;
};

bool carries_files(GdkDragContext* context) {
  const GdkAtom uri_list = gdk_atom_intern_static_string("text/uri-list");
  for (GList* t = gdk_drag_context_list_targets(context); t; t = t->next)
    if (GDK_POINTER_TO_ATOM(t->data) == uri_list) return true;
  return false;
}

nlohmann::ordered_json position(const DropState& s) {
  return nlohmann::ordered_json{{"x", s.x}, {"y", s.y}};
}

void emit(DropState& s, const char* event, const nlohmann::ordered_json& payload) {
  deliver_event(*s.app, event,
                payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

void request_files(GtkWidget* widget, GdkDragContext* context, guint time) {
  gtk_drag_get_data(widget, context, gdk_atom_intern_static_string("text/uri-list"), time);
}

gboolean send_leave(gpointer data) {
  auto& s = *static_cast<DropState*>(data);
  s.pending_leave = 0;
  if (s.entered && !s.dropping) emit(s, "tessvane://drag-leave", nullptr);
  s.entered = false;
  return G_SOURCE_REMOVE;
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                   gpointer data) {
  auto& s = *static_cast<DropState*>(data);
  if (!carries_files(context)) return FALSE;
  if (s.pending_leave) {  // left and came back before the leave was sent
    g_source_remove(s.pending_leave);
    s.pending_leave = 0;
  }
  s.x = x;
  s.y = y;
  if (!s.entered) {
    s.dropping = false;
    request_files(widget, context, time);  // drag-enter goes out with the paths
  } else {
    emit(s, "tessvane://drag-over", nlohmann::ordered_json{{"position", position(s)}});
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void on_leave(GtkWidget* widget, GdkDragContext* context, guint, gpointer data) {
  auto& s = *static_cast<DropState*>(data);
  if (!carries_files(context)) return;
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // GTK sends a leave just before a drop; wait a moment to tell them apart.
  if (!s.pending_leave) s.pending_leave = g_timeout_add(50, send_leave, &s);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time,
                 gpointer data) {
  auto& s = *static_cast<DropState*>(data);
  if (!carries_files(context)) return FALSE;
  s.dropping = true;
  s.x = x;
  s.y = y;
  request_files(widget, context, time);
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
             guint, guint time, gpointer data) {
  auto& s = *static_cast<DropState*>(data);
  if (!carries_files(context)) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  nlohmann::ordered_json paths = nlohmann::ordered_json::array();
  if (gchar** uris = gtk_selection_data_get_uris(selection)) {
    for (gchar** u = uris; *u; ++u)
      if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr)) {
        paths.push_back(std::string(path));
        g_free(path);
      }
    g_strfreev(uris);
  }
  const nlohmann::ordered_json payload{{"paths", paths}, {"position", position(s)}};
  if (s.dropping) {
    emit(s, "tessvane://drag-drop", payload);
    gtk_drag_finish(context, !paths.empty(), FALSE, time);
    s.dropping = false;
    s.entered = false;
  } else if (!s.entered) {
    s.entered = true;
    emit(s, "tessvane://drag-enter", payload);
  }
}

}  // namespace

void connect_file_drops(App& app) {
  auto* state = new DropState{&app};  // lives as long as the window
  GtkWidget* view = GTK_WIDGET(app.view);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), state);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), state);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), state);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), state);
}

}  // namespace tv::shell
