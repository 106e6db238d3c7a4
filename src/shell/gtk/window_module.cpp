// The window core module's GTK calls on the window "main".
#include "shell/gtk/app_internal.h"

namespace tv::shell {

WindowFacts window_facts(App& app) {
  GtkWindow* win = app.window;
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(win));
  const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(win));
  const GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
  const char* title = gtk_window_get_title(win);
  int w = 0, h = 0, x = 0, y = 0;
  gtk_window_get_size(win, &w, &h);
  gtk_window_get_position(win, &x, &y);

  WindowFacts facts;
  facts.focused = gtk_window_is_active(win);
  facts.maximized = gtk_window_is_maximized(win);
  facts.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  facts.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  facts.resizable = gtk_window_get_resizable(win);
  facts.decorated = gtk_window_get_decorated(win);
  facts.always_on_top = (state & GDK_WINDOW_STATE_ABOVE) != 0;
  facts.title = title ? title : "";
  facts.scale_factor = static_cast<double>(scale);
  // GTK tells the window's size without its frame, and an undecorated one has none.
  facts.inner_size = facts.outer_size = {w * scale, h * scale};
  facts.inner_position = facts.outer_position = {x * scale, y * scale};
  return facts;
}

Status window_start_dragging(App& app) {
  if (!app.pressed.valid) return error("No mouse button is held down to drag with.");
  gtk_window_begin_move_drag(app.window, app.pressed.button, app.pressed.x_root,
                             app.pressed.y_root, app.pressed.time);
  app.pressed.valid = false;
  return ok_status();
}

void window_toggle_maximize(App& app) {
  GtkWindow* win = app.window;
  if (!gtk_window_get_resizable(win)) return;
  if (gtk_window_is_maximized(win)) gtk_window_unmaximize(win);
  else gtk_window_maximize(win);
}

}  // namespace tv::shell
