// The Win32 shell's event loop, start-up, replies, events and the command
// bridge. Everything that touches windows runs on the UI thread (the thread
// that built the application); other threads hop there through run_on_main.
#include <objbase.h>

#include <cstdio>
#include <cstdlib>

#include "common/system_error_text.h"
#include "common/windows/wide_text.h"
#include "platform/process.h"
#include "shell/win32/app_internal.h"
#include "shell/win32/relaunch.h"

namespace tv::shell {
namespace {

App* g_app = nullptr;  // one application per process

void enable_dpi_awareness() {
  // Per-monitor awareness where the system has it (Windows 10 1703+); the
  // window's size is then scaled by the monitor's DPI ourselves.
  using SetContext = BOOL(WINAPI*)(HANDLE);
  if (HMODULE user32 = GetModuleHandleW(L"user32.dll"))
    if (auto set = reinterpret_cast<SetContext>(
            reinterpret_cast<void*>(GetProcAddress(user32, "SetProcessDpiAwarenessContext"))))
      set(reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4)));  // per monitor, version 2
}

}  // namespace

// ---------------------------------------------------------------- tasks

void run_on_main(std::function<void()> fn) {
  App* app = g_app;
  if (!app || GetCurrentThreadId() == app->ui_thread) {
    fn();
    return;
  }
  auto* task = new std::function<void()>(std::move(fn));
  if (web_view_dispatch(*app, task)) return;
  if (!PostMessageW(app->host, kTaskMessage, 0, reinterpret_cast<LPARAM>(task))) delete task;
}

// ---------------------------------------------------------------- replies

struct Reply::State {
  App* app = nullptr;
  std::string id;  // the web view's call id
  std::atomic<bool> answered{false};

  ~State() {
    if (answered.exchange(true)) return;
    run_on_main([app = app, id = id] {
      web_view_return(*app, id, false, nlohmann::json("The command was dropped.").dump());
    });
  }
};

void Reply::resolve(const nlohmann::ordered_json& value) const {
  if (state_->answered.exchange(true)) return;
  // JSON text keeps the key order; the page parses it back.
  run_on_main([s = state_, text = reply_json(value)] { web_view_return(*s->app, s->id, true, text); });
}

void Reply::reject(const std::string& text) const {
  if (state_->answered.exchange(true)) return;
  run_on_main([s = state_, json = reply_json(nlohmann::ordered_json(text))] {
    web_view_return(*s->app, s->id, false, json);
  });
}

// ---------------------------------------------------------------- events

void deliver_event(App& app, const std::string& event, const std::string& payload_json) {
  for (int64_t handler : app.listeners.handlers_for(event))
    web_view_eval(app, event_dispatch_script(event, handler, payload_json));
}

// ---------------------------------------------------------------- bridge

void handle_page_call(App& app, const std::string& id, const std::string& request_json) {
  auto state = std::make_shared<Reply::State>();
  state->app = &app;
  state->id = id;
  Reply reply(state);
  // The bound function's arguments as a JSON array: [{command, arguments}].
  const nlohmann::json params = nlohmann::json::parse(request_json, nullptr, false);
  const nlohmann::json body = params.is_array() && params.size() == 1 ? params[0] : nlohmann::json();
  handle_command_message(app, body, web_view_shows_local_content(app), reply);
}

// ---------------------------------------------------------------- app

Result<App*> build_app(Builder builder, Context context) {
  // Single-threaded apartment: the web view and the file dialogs need it.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  if (FAILED(com) && com != RPC_E_CHANGED_MODE)
    return error("COM could not be initialised: " + windows_error_text(static_cast<DWORD>(com)));
  enable_dpi_awareness();

  auto* app = new App{};  // lives until the process ends
  app->context = std::move(context);
  app->hooks = std::move(builder);
  app->ui_thread = GetCurrentThreadId();
  g_app = app;

  if (auto s = create_host_window(*app); !s) return error(s.error());
  if (auto s = create_main_window(*app); !s) return error(s.error());
  if (auto s = web_view_attach(*app); !s) {
    // Nothing stays open behind the fatal message.
    DestroyWindow(app->window);
    DestroyWindow(app->host);
    return error(s.error());
  }
  return app;
}

void run_app(App& app) {
  clear_replaced_executables();
  show_main_window(app);
  app.setup_done = true;
  if (app.hooks.setup)
    if (auto s = app.hooks.setup(app); !s) fatal("Failed to setup app: " + s.error());

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(app.exit_code.load());
}

void exit_app(App& app, int code) {
  app.exit_code.store(code);
  run_on_main([] { PostQuitMessage(0); });
}

void restart_app(App& app) {
  // A fresh process of the same executable with no arguments, then this one
  // ends; the new one learns which process to wait for before it clears
  // what an update moved aside.
  pass_restart_to_child();
  if (auto exe = platform::running_executable()) {
    std::wstring command_line = L"\"" + exe.value().wstring() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (CreateProcessW(exe.value().c_str(), command_line.data(), nullptr, nullptr, FALSE, 0,
                       nullptr, nullptr, &startup, &process)) {
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
  }
  exit_app(app, 0);
}

AppCore& app_core(App& app) { return app; }
const AppCore& app_core(const App& app) { return app; }

}  // namespace tv::shell
