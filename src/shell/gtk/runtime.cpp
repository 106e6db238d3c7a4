// The shell's event loop, the window "main" with its web view, the embedded
// page's URI scheme, and the command bridge.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/path_text.h"
#include "platform/process.h"
#include "shell/gtk/app_internal.h"

namespace tv::shell {

// ---------------------------------------------------------------- replies

struct Reply::State {
  WebKitScriptMessageReply* reply = nullptr;
  JSCContext* js = nullptr;
  std::atomic<bool> answered{false};

  ~State() {
    WebKitScriptMessageReply* r = reply;
    JSCContext* c = js;
    const bool unanswered = !answered.exchange(true);
    run_on_main([r, c, unanswered] {
      if (unanswered) webkit_script_message_reply_return_error_message(r, "The command was dropped.");
      webkit_script_message_reply_unref(r);
      g_object_unref(c);
    });
  }
};

namespace {

// Answers arrive as JSON text; the page's promise resolves with the value.
constexpr const char* kBridgeScript = R"js((() => {
  const handler = window.webkit?.messageHandlers?.tessvane;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  // Holding the wrapper keeps the property below from being collected with it.
  Object.defineProperty(window, "__TESSVANE_BRIDGE__", { value: handler });
  Object.defineProperty(handler, "postMessage", {
    value: (message) => post(message).then((text) => JSON.parse(text)),
    writable: false, configurable: false, enumerable: true });
  Object.defineProperty(window, "__TESSVANE_POST__", {
    value: (message) => handler.postMessage(message),
    writable: false, configurable: false, enumerable: false });
})();)js";

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()); }

gboolean run_queued(gpointer data) {
  auto* fn = static_cast<std::function<void()>*>(data);
  (*fn)();
  delete fn;
  return G_SOURCE_REMOVE;
}

}  // namespace

void run_on_main(std::function<void()> fn) {
  if (on_main_thread()) {
    fn();
    return;
  }
  g_idle_add_full(G_PRIORITY_DEFAULT, run_queued, new std::function<void()>(std::move(fn)),
                  nullptr);
}

void Reply::resolve(const nlohmann::ordered_json& value) const {
  if (state_->answered.exchange(true)) return;
  // Sent as JSON text: WebKit's own conversion of an object loses its key
  // order; the bridge script parses it back in the page.
  run_on_main([s = state_, text = reply_json(value)] {
    JSCValue* v = jsc_value_new_string(s->js, text.c_str());
    webkit_script_message_reply_return_value(s->reply, v);
    g_object_unref(v);
  });
}

void Reply::reject(const std::string& text) const {
  if (state_->answered.exchange(true)) return;
  run_on_main([s = state_, text] {
    webkit_script_message_reply_return_error_message(s->reply, text.c_str());
  });
}

// ---------------------------------------------------------------- events

void deliver_event(App& app, const std::string& event, const std::string& payload_json) {
  if (!app.view) return;
  for (int64_t handler : app.listeners.handlers_for(event)) {
    const std::string script = event_dispatch_script(event, handler, payload_json);
    webkit_web_view_evaluate_javascript(app.view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }
}

// ---------------------------------------------------------------- bridge

namespace {

bool shows_local_content(const App& app) {
  const char* uri = app.view ? webkit_web_view_get_uri(app.view) : nullptr;
  return uri && std::string_view(uri).starts_with(std::string(kOrigin) + "/");
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message,
                           WebKitScriptMessageReply* raw_reply, gpointer data) {
  App& app = *static_cast<App*>(data);
  auto state = std::make_shared<Reply::State>();
  state->reply = webkit_script_message_reply_ref(raw_reply);
  state->js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(message)));
  Reply reply(state);

  char* text = jsc_value_to_json(message, 0);
  const nlohmann::json body = nlohmann::json::parse(text ? text : "null", nullptr, false);
  g_free(text);
  handle_command_message(app, body, shows_local_content(app), reply);
  return TRUE;
}

// ---------------------------------------------------------------- page assets

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  App& app = *static_cast<App*>(data);
  const std::string path = asset_request_path(webkit_uri_scheme_request_get_path(request));
  auto asset = lookup_asset(app.context.assets, path);
  if (!asset) {
    GError* err = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s is not an embedded asset",
                              path.c_str());
    webkit_uri_scheme_request_finish_error(request, err);
    g_error_free(err);
    return;
  }
  auto* bytes = new std::string(std::move(asset->bytes));
  const auto size = static_cast<gint64>(bytes->size());
  GBytes* data_bytes = g_bytes_new_with_free_func(
      bytes->data(), bytes->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
      bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data_bytes);
  g_bytes_unref(data_bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, asset->mime_type.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// ---------------------------------------------------------------- window

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  App& app = *static_cast<App*>(data);
  WindowEvent event{WindowEventKind::CloseRequested};
  if (app.hooks.window_event) app.hooks.window_event(Window{&app, app.main_label}, event);
  return event.close_prevented ? TRUE : FALSE;
}

gboolean on_focus_change(GtkWidget*, GdkEventFocus* focus, gpointer data) {
  App& app = *static_cast<App*>(data);
  WindowEvent event{focus->in ? WindowEventKind::Focused : WindowEventKind::Unfocused};
  if (app.hooks.window_event) app.hooks.window_event(Window{&app, app.main_label}, event);
  return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
  App& app = *static_cast<App*>(data);
  app.window = nullptr;
  app.view = nullptr;
  WindowEvent event{WindowEventKind::Destroyed};
  if (app.hooks.window_event) app.hooks.window_event(Window{&app, app.main_label}, event);
}

gboolean on_button_press(GtkWidget*, GdkEventButton* e, gpointer data) {
  // Kept for start_dragging; WebKit still gets the press.
  App& app = *static_cast<App*>(data);
  if (e->type == GDK_BUTTON_PRESS)
    app.pressed = {true, static_cast<int>(e->button), static_cast<int>(e->x_root),
                   static_cast<int>(e->y_root), e->time};
  return FALSE;
}

gboolean on_button_release(GtkWidget*, GdkEventButton*, gpointer data) {
  static_cast<App*>(data)->pressed.valid = false;
  return FALSE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // A new document has none of the old page's callbacks.
  if (event == WEBKIT_LOAD_STARTED) static_cast<App*>(data)->listeners.clear();
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  // The window shows the embedded page only: links to elsewhere go through
  // the page's own open_url, never into this window or a new one.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view target = uri ? uri : "";
  if (target.starts_with(std::string(kOrigin) + "/") || target.starts_with("about:")) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer) {
  // The page's process died (crash or memory limit): say so and bring the page back.
  std::fprintf(stderr, "web content process ended (%s); reloading the page\n",
               reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "terminated");
  webkit_web_view_reload(view);
}

void on_view_close(WebKitWebView*, gpointer data) {
  // Under automation the driver closes the view to end its session.
  exit_app(*static_cast<App*>(data), 0);
}

std::filesystem::path webview_data_dir(const App& app) {
  if (auto folder = app_folder(app)) return folder.value() / "webview";
  return path_from_utf8(g_get_user_data_dir()) / path_from_utf8(app.context.config.identifier) / "webview";
}

void set_window_icon(App& app) {
  const Icon& icon = app.context.default_window_icon;
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  for (int y = 0; y < icon.height; ++y)
    std::memcpy(pixels + y * stride, icon.rgba.data() + y * icon.width * 4,
                static_cast<size_t>(icon.width) * 4);
  gtk_window_set_icon(app.window, pixbuf);
  g_object_unref(pixbuf);
}

Status create_main_window(App& app) {
  const auto config = main_window_config(app);
  if (!config) return error(config.error());
  const WindowConfig& wc = config.value();

  app.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  if (!app.window) return error("the window could not be created");
  gtk_window_set_title(app.window, wc.title.c_str());
  gtk_window_set_default_size(app.window, static_cast<int>(wc.width), static_cast<int>(wc.height));
  gtk_widget_set_size_request(GTK_WIDGET(app.window), static_cast<int>(wc.width),
                              static_cast<int>(wc.height));
  gtk_window_set_resizable(app.window, wc.resizable);
  gtk_window_set_decorated(app.window, wc.decorations);
  if (wc.center) gtk_window_set_position(app.window, GTK_WIN_POS_CENTER);
  gtk_window_set_role(app.window, wc.label.c_str());
  set_window_icon(app);
  if (wc.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(app.window));
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
      gtk_widget_set_visual(GTK_WIDGET(app.window), visual);
    gtk_widget_set_app_paintable(GTK_WIDGET(app.window), TRUE);
  }
  g_signal_connect(app.window, "delete-event", G_CALLBACK(on_delete_event), &app);
  g_signal_connect(app.window, "focus-in-event", G_CALLBACK(on_focus_change), &app);
  g_signal_connect(app.window, "focus-out-event", G_CALLBACK(on_focus_change), &app);
  g_signal_connect(app.window, "destroy", G_CALLBACK(on_destroy), &app);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  app.view = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context, "user-content-manager",
      app.content_manager, "settings", settings, "is-controlled-by-automation",
      app.hooks.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  if (wc.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(app.view, &clear);
  }
  g_signal_connect(app.view, "button-press-event", G_CALLBACK(on_button_press), &app);
  g_signal_connect(app.view, "button-release-event", G_CALLBACK(on_button_release), &app);
  g_signal_connect(app.view, "load-changed", G_CALLBACK(on_load_changed), &app);
  g_signal_connect(app.view, "decide-policy", G_CALLBACK(on_decide_policy), &app);
  g_signal_connect(app.view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &app);
  if (app.hooks.automation) g_signal_connect(app.view, "close", G_CALLBACK(on_view_close), &app);
  if (wc.drag_drop_enabled) connect_file_drops(app);
  gtk_container_add(GTK_CONTAINER(app.window), GTK_WIDGET(app.view));

  const std::string url = std::string(kOrigin) + "/" + wc.url;
  webkit_web_view_load_uri(app.view, url.c_str());
  if (wc.visible) gtk_widget_show_all(GTK_WIDGET(app.window));
  if (wc.visible && wc.focus) gtk_window_present(app.window);
  return ok_status();
}

// Once the loop runs: the window "main", then the setup hook.
void start_application(App& app) {
  if (app.setup_done) return;
  app.setup_done = true;
  if (auto s = create_main_window(app); !s) fatal("Failed to setup app: " + s.error());
  if (app.hooks.setup)
    if (auto s = app.hooks.setup(app); !s) fatal("Failed to setup app: " + s.error());
}

gboolean on_loop_ready(gpointer data) {
  start_application(*static_cast<App*>(data));
  return G_SOURCE_REMOVE;
}

WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer data) {
  App& app = *static_cast<App*>(data);
  start_application(app);
  return app.view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  App& app = *static_cast<App*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, app.context.config.product_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(app.context.config.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, static_cast<guint64>(major),
                                      static_cast<guint64>(minor), static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), &app);
}

}  // namespace

// ---------------------------------------------------------------- app

Result<App*> build_app(Builder builder, Context context) {
  if (!gtk_init_check(nullptr, nullptr)) return error("cannot open the display");
  auto* app = new App{};  // lives until the process ends
  app->context = std::move(context);
  app->hooks = std::move(builder);

  const std::filesystem::path data = webview_data_dir(*app);
  const std::filesystem::path cache =
      path_from_utf8(g_get_user_cache_dir()) / path_from_utf8(app->context.config.identifier) / "webview";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  app->web_context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);

  webkit_web_context_register_uri_scheme(app->web_context, kScheme, on_scheme_request, app,
                                         nullptr);
  // Secure and CORS-enabled, not local: module scripts from a local scheme are refused.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(app->web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);

  app->content_manager = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(app->content_manager,
                                                                         kMessageHandler, nullptr);
  g_signal_connect(app->content_manager,
                   (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(on_script_message), app);
  std::vector<std::string> scripts = {kBridgeScript};
  for (const auto& plugin : app->hooks.plugins) scripts.push_back(plugin.init_script);
  for (const auto& source : scripts) {
    if (source.empty()) continue;
    WebKitUserScript* script = webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(app->content_manager, script);
    webkit_user_script_unref(script);
  }

  if (app->hooks.automation) {
    webkit_web_context_set_automation_allowed(app->web_context, TRUE);
    g_signal_connect(app->web_context, "automation-started", G_CALLBACK(on_automation_started),
                     app);
  }
  return app;
}

void run_app(App& app) {
  // Under automation the driver's session asks for the window.
  if (!app.hooks.automation) g_idle_add(on_loop_ready, &app);
  gtk_main();
  // "Exit" from the tray menu ends the loop before the bus worker has sent
  // the menu's reply; send it, or the tray host sees no answer.
  if (app.session_bus) g_dbus_connection_flush_sync(app.session_bus, nullptr, nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(app.exit_code.load());
}

void exit_app(App& app, int code) {
  app.exit_code.store(code);
  run_on_main([] { gtk_main_quit(); });
}

void restart_app(App& app) {
  // A fresh process of the same executable with no arguments, then this one ends.
  if (auto exe = platform::running_executable()) {
    gchar* argv[] = {const_cast<gchar*>(exe.value().c_str()), nullptr};
    g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr);
  }
  exit_app(app, 0);
}

AppCore& app_core(App& app) { return app; }
const AppCore& app_core(const App& app) { return app; }

// ---------------------------------------------------------------- windows

std::optional<Window> get_window(App& app, std::string_view label) {
  if (!app.window || label != app.main_label) return std::nullopt;
  return Window{&app, std::string(label)};
}

namespace {
GtkWindow* gtk_window_of(const Window& w) {
  return w.app && w.label == w.app->main_label ? w.app->window : nullptr;
}
Status missing_window(const Window& w) { return error("window `" + w.label + "` not found"); }
}  // namespace

Status window_show(const Window& w) {
  GtkWindow* win = gtk_window_of(w);
  if (!win) return missing_window(w);
  gtk_widget_show(GTK_WIDGET(win));
  return ok_status();
}

Status window_hide(const Window& w) {
  GtkWindow* win = gtk_window_of(w);
  if (!win) return missing_window(w);
  gtk_widget_hide(GTK_WIDGET(win));
  return ok_status();
}

Status window_unminimize(const Window& w) {
  GtkWindow* win = gtk_window_of(w);
  if (!win) return missing_window(w);
  gtk_window_deiconify(win);
  return ok_status();
}

Status window_minimize(const Window& w) {
  GtkWindow* win = gtk_window_of(w);
  if (!win) return missing_window(w);
  gtk_window_iconify(win);
  return ok_status();
}

Status window_set_focus(const Window& w) {
  GtkWindow* win = gtk_window_of(w);
  if (!win) return missing_window(w);
  gtk_window_present(win);
  return ok_status();
}

Status window_request_close(const Window& w) {
  GtkWindow* win = gtk_window_of(w);
  if (!win) return missing_window(w);
  if (!on_delete_event(GTK_WIDGET(win), nullptr, w.app)) gtk_widget_destroy(GTK_WIDGET(win));
  return ok_status();
}

bool window_is_visible(const Window& w) {
  GtkWindow* win = gtk_window_of(w);
  return win && gtk_widget_get_visible(GTK_WIDGET(win));
}

}  // namespace tv::shell
