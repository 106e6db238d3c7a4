// The tray on GTK: a status-notifier icon and its menu. The tray host
// decides which clicks reach the program; menu choices always do.
#include <libayatana-appindicator/app-indicator.h>

#include <cstring>
#include <filesystem>

#include "common/path_text.h"
#include "shell/gtk/app_internal.h"

namespace tv::shell {

namespace {

struct MenuActivation {
  App* app;
  std::string id;
  std::function<void(App&, const MenuEvent&)> handler;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
  auto* a = static_cast<MenuActivation*>(data);
  if (a->handler) a->handler(*a->app, MenuEvent{a->id});
}

// The indicator takes its image from a file: write the icon as PNG.
Result<std::filesystem::path> write_icon(const Icon& icon, const std::string& identifier) {
  const auto dir = path_from_utf8(g_get_user_cache_dir()) / path_from_utf8(identifier) / "tray";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return error("the tray icon folder could not be created: " + ec.message());
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < icon.height; ++y)
    std::memcpy(gdk_pixbuf_get_pixels(pixbuf) + y * stride, icon.rgba.data() + y * icon.width * 4,
                static_cast<size_t>(icon.width) * 4);
  const auto file = dir / "tray-icon.png";
  GError* err = nullptr;
  const bool saved = gdk_pixbuf_save(pixbuf, file.c_str(), "png", &err, nullptr);
  g_object_unref(pixbuf);
  if (!saved) {
    std::string text = err ? err->message : "unknown error";
    if (err) g_error_free(err);
    return error("the tray icon could not be written: " + text);
  }
  return file;
}

void on_secondary_activate(GtkMenuItem*, gpointer data) {
  // Hosts that report a middle click do so through this hidden item.
  auto* tray = static_cast<std::pair<TrayIcon, TraySpec>*>(data);
  if (tray->second.on_icon)
    tray->second.on_icon(tray->first, TrayIconEvent{TrayIconEvent::Kind::Click, MouseButton::Middle,
                                                    MouseButtonState::Up});
}

// Status-notifier icons are shown by a host, which owns the watcher name on
// the session bus. Without one (or without a bus) nothing shows the icon.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

void on_watcher_appeared(GDBusConnection* bus, const gchar*, const gchar*, gpointer data) {
  auto* app = static_cast<App*>(data);
  app->tray_host = true;
  if (!app->session_bus && bus) app->session_bus = G_DBUS_CONNECTION(g_object_ref(bus));
}

void on_watcher_vanished(GDBusConnection*, const gchar*, gpointer data) {
  static_cast<App*>(data)->tray_host = false;
}

void watch_tray_host(App& app) {
  if (app.tray_host_watch != 0) return;
  app.tray_host_watch =
      g_bus_watch_name(G_BUS_TYPE_SESSION, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                       on_watcher_appeared, on_watcher_vanished, &app, nullptr);
}

}  // namespace

bool tray_host_present(const App& app) { return app.tray_host; }

Result<TrayIcon> make_tray_icon(App& app, TraySpec spec) {
  const std::string& identifier = app.context.config.identifier;
  auto icon_file = write_icon(spec.icon, identifier);
  if (!icon_file) return error(icon_file.error());

  GtkWidget* menu = gtk_menu_new();
  for (const auto& item : spec.menu.items) {
    GtkWidget* widget = gtk_menu_item_new_with_label(item.text.c_str());
    gtk_widget_set_sensitive(widget, item.enabled);
    auto* activation = new MenuActivation{&app, item.id, spec.on_menu};
    g_signal_connect(widget, "activate", G_CALLBACK(on_item_activate), activation);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  gtk_widget_show_all(menu);

  AppIndicator* indicator = app_indicator_new_with_path(
      identifier.c_str(), icon_file.value().stem().c_str(),
      APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icon_file.value().parent_path().c_str());
  if (!indicator) return error("the tray icon could not be created");
  app_indicator_set_title(indicator, spec.tooltip.c_str());
  app_indicator_set_menu(indicator, GTK_MENU(menu));

  TrayIcon handle{&app, identifier};
  // A hidden item receives the host's secondary activation (middle click).
  GtkWidget* secondary = gtk_menu_item_new_with_label("");
  auto* keep = new std::pair<TrayIcon, TraySpec>(handle, spec);
  g_signal_connect(secondary, "activate", G_CALLBACK(on_secondary_activate), keep);
  g_object_ref_sink(secondary);
  app_indicator_set_secondary_activate_target(indicator, secondary);

  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  app.kept.push_back(G_OBJECT(indicator));
  watch_tray_host(app);
  return handle;
}

}  // namespace tv::shell
