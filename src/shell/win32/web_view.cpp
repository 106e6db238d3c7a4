// The web view inside the window "main": the web view library (libwebview.dll
// beside the executable, loaded at start) embeds WebView2 into the window.
// Its C API carries the command bridge (one bound function), document-start
// scripts and events; a few WebView2 calls on the view it created serve the
// embedded page and keep the view on it.
#include <shlwapi.h>

#include <atomic>
#include <cwchar>

#include "common/windows/wide_text.h"
#include "platform/windows/program_library.h"
#include "shell/assets.h"
#include "shell/win32/app_internal.h"
#include "shell/win32/web_view_host.h"
#include "shell/win32/webview2_com.h"

namespace tv::shell {
namespace {

// The web view library's C API (webview 0.12).
struct WebViewApi {
  void* (*create)(int debug, void* window) = nullptr;
  int (*dispatch)(void* w, void (*fn)(void* w, void* arg), void* arg) = nullptr;
  void* (*get_native_handle)(void* w, int kind) = nullptr;
  int (*navigate)(void* w, const char* url) = nullptr;
  int (*init)(void* w, const char* js) = nullptr;
  int (*eval)(void* w, const char* js) = nullptr;
  int (*bind)(void* w, const char* name, void (*fn)(const char* id, const char* req, void* arg),
              void* arg) = nullptr;
  int (*ret)(void* w, const char* id, int status, const char* result) = nullptr;
};

WebViewApi g_api;
wv2::ICoreWebView2* g_view = nullptr;
wv2::ICoreWebView2Environment* g_environment = nullptr;

constexpr int kHandleWidget = 1;      // the child window that holds the browser
constexpr int kHandleController = 2;  // ICoreWebView2Controller*
// The page's bound function: the seam ui/src/shell.ts and the dialog script call.
constexpr const char* kBoundFunction = "__TESSVANE_POST__";
constexpr const wchar_t* kRuntimeClientKey =
    L"Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

template <class Fn>
bool resolve(HMODULE dll, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
  return out != nullptr;
}

Status load_library() {
  auto loaded = platform::load_program_library(L"libwebview.dll", "the web view library");
  if (!loaded) return error(loaded.error());
  HMODULE dll = loaded.value();
  if (!resolve(dll, "webview_create", g_api.create) ||
      !resolve(dll, "webview_dispatch", g_api.dispatch) ||
      !resolve(dll, "webview_get_native_handle", g_api.get_native_handle) ||
      !resolve(dll, "webview_navigate", g_api.navigate) || !resolve(dll, "webview_init", g_api.init) ||
      !resolve(dll, "webview_eval", g_api.eval) || !resolve(dll, "webview_bind", g_api.bind) ||
      !resolve(dll, "webview_return", g_api.ret))
    return error("the web view library (libwebview.dll) lacks part of its interface");
  return ok_status();
}

// Where the installer of the WebView2 Runtime records its version.
bool runtime_registered() {
  const struct {
    HKEY root;
    const wchar_t* prefix;
  } places[] = {{HKEY_LOCAL_MACHINE, L"SOFTWARE\\WOW6432Node\\"},
                {HKEY_LOCAL_MACHINE, L"SOFTWARE\\"},
                {HKEY_CURRENT_USER, L"Software\\"}};
  for (const auto& place : places) {
    const std::wstring key = std::wstring(place.prefix) + kRuntimeClientKey;
    wchar_t version[64] = {};
    DWORD size = sizeof(version);
    if (RegGetValueW(place.root, key.c_str(), L"pv", RRF_RT_REG_SZ, nullptr, version, &size) ==
            ERROR_SUCCESS &&
        version[0] != L'\0' && std::wcscmp(version, L"0.0.0.0") != 0)
      return true;
  }
  return false;
}

// A COM event handler around a function; it deletes itself on its last release.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <class Args>
class Handler final : public wv2::EventHandler<Args> {
 public:
  Handler(const GUID& iid, std::function<void(Args*)> fn) : iid_(iid), fn_(std::move(fn)) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, iid_)) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(wv2::ICoreWebView2*, Args* args) override {
    if (args) fn_(args);
    return S_OK;
  }

 private:
  GUID iid_;
  std::function<void(Args*)> fn_;
  std::atomic<ULONG> refs_{1};
};
#pragma GCC diagnostic pop

std::string take_text(LPWSTR text) {
  if (!text) return {};
  std::string out = wide_to_utf8(text);
  CoTaskMemFree(text);
  return out;
}

bool on_our_origin(std::string_view uri) {
  return uri.starts_with(std::string(kOrigin) + "/") || uri == "about:blank";
}

void serve_asset(App& app, wv2::ICoreWebView2WebResourceRequestedEventArgs* args) {
  wv2::ICoreWebView2WebResourceRequest* request = nullptr;
  if (FAILED(args->get_Request(&request)) || !request) return;
  LPWSTR raw = nullptr;
  request->get_Uri(&raw);
  request->Release();
  const std::string uri = take_text(raw);
  const std::string prefix = kOrigin;
  if (!uri.starts_with(prefix) || !g_environment) return;
  const std::string path = asset_request_path(std::string_view(uri).substr(prefix.size()));
  auto asset = lookup_asset(app.context.assets, path);
  const std::string body = asset ? asset->bytes : std::string();
  IStream* stream = SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()),
                                      static_cast<UINT>(body.size()));
  const std::wstring headers = asset ? L"Content-Type: " + utf8_to_wide(asset->mime_type) : L"";
  wv2::ICoreWebView2WebResourceResponse* response = nullptr;
  if (SUCCEEDED(g_environment->CreateWebResourceResponse(stream, asset ? 200 : 404,
                                                         asset ? L"OK" : L"Not Found",
                                                         headers.c_str(), &response)) &&
      response) {
    args->put_Response(response);
    response->Release();
  }
  if (stream) stream->Release();
}

Status hook_view(App& app) {
  auto* controller =
      static_cast<wv2::ICoreWebView2Controller*>(g_api.get_native_handle(app.web_view, kHandleController));
  if (!controller || FAILED(controller->get_CoreWebView2(&g_view)) || !g_view)
    return error("the web view's browser could not be reached");
  app.controller = controller;
  wv2::ICoreWebView2_2* view2 = nullptr;
  if (FAILED(g_view->QueryInterface(wv2::kIID_ICoreWebView2_2, reinterpret_cast<void**>(&view2))) ||
      !view2 || FAILED(view2->get_Environment(&g_environment)) || !g_environment) {
    if (view2) view2->Release();
    return error("the web view runtime is too old: it cannot serve the embedded page");
  }
  view2->Release();

  App* a = &app;
  wv2::EventToken token{};
  // The page and its files come from the asset table; nothing is fetched.
  const std::wstring filter = utf8_to_wide(std::string(kOrigin) + "/*");
  auto* serve = new Handler<wv2::ICoreWebView2WebResourceRequestedEventArgs>(
      wv2::kIID_WebResourceRequestedHandler,
      [a](wv2::ICoreWebView2WebResourceRequestedEventArgs* args) { serve_asset(*a, args); });
  HRESULT hr = g_view->AddWebResourceRequestedFilter(filter.c_str(), wv2::kAllResourceContexts);
  if (SUCCEEDED(hr)) hr = g_view->add_WebResourceRequested(serve, &token);
  serve->Release();
  if (FAILED(hr)) return error("the embedded page could not be served to the web view");

  // The view shows the embedded page only; other addresses (a link, a
  // dropped file) never load in it, in a frame or in a new window.
  const auto guard = [a](bool top) {
    return [a, top](wv2::ICoreWebView2NavigationStartingEventArgs* args) {
      LPWSTR raw = nullptr;
      args->get_Uri(&raw);
      const std::string uri = take_text(raw);
      if (!on_our_origin(uri)) {
        args->put_Cancel(TRUE);
        return;
      }
      // A new document has none of the old page's callbacks.
      if (top) a->listeners.clear();
    };
  };
  auto* top = new Handler<wv2::ICoreWebView2NavigationStartingEventArgs>(
      wv2::kIID_NavigationStartingHandler, guard(true));
  auto* frames = new Handler<wv2::ICoreWebView2NavigationStartingEventArgs>(
      wv2::kIID_NavigationStartingHandler, guard(false));
  auto* windows = new Handler<wv2::ICoreWebView2NewWindowRequestedEventArgs>(
      wv2::kIID_NewWindowRequestedHandler,
      [](wv2::ICoreWebView2NewWindowRequestedEventArgs* args) { args->put_Handled(TRUE); });
  hr = g_view->add_NavigationStarting(top, &token);
  if (SUCCEEDED(hr)) hr = g_view->add_FrameNavigationStarting(frames, &token);
  if (SUCCEEDED(hr)) hr = g_view->add_NewWindowRequested(windows, &token);
  top->Release();
  frames->Release();
  windows->Release();
  if (FAILED(hr)) return error("the web view's navigation could not be restricted");
  return ok_status();
}

void on_page_call(const char* id, const char* request, void* data) {
  // Answered after this callback returns: a command may open a modal dialog.
  auto* app = static_cast<App*>(data);
  auto* task = new std::function<void()>(
      [app, id = std::string(id ? id : ""), request = std::string(request ? request : "")] {
        handle_page_call(*app, id, request);
      });
  if (!PostMessageW(app->host, kTaskMessage, 0, reinterpret_cast<LPARAM>(task))) delete task;
}

void run_task(void*, void* data) {
  auto* task = static_cast<std::function<void()>*>(data);
  (*task)();
  delete task;
}

}  // namespace

Status web_view_attach(App& app) {
  if (auto s = load_library(); !s) return s;
  // The library keeps the browser's profile (local storage included) in
  // %APPDATA%\<executable's file name>: an update replaces the executable
  // under the same name, so the page keeps its storage.
  app.web_view = g_api.create(0, app.window);
  if (!app.web_view)
    return error(runtime_registered()
                     ? "the web view could not be started (Microsoft Edge WebView2 Runtime)"
                     : "the Microsoft Edge WebView2 Runtime is not installed");
  if (auto s = hook_view(app); !s) return s;
  if (g_api.bind(app.web_view, kBoundFunction, on_page_call, &app) != 0)
    return error("the command bridge could not be bound");
  for (const auto& plugin : app.hooks.plugins)
    if (!plugin.init_script.empty()) g_api.init(app.web_view, plugin.init_script.c_str());
  web_view_fill_window(app);
  const auto& configs = app.context.config.windows;
  const std::string page = configs.empty() ? "index.html" : configs.front().url;
  g_api.navigate(app.web_view, (std::string(kOrigin) + "/" + page).c_str());
  return ok_status();
}

void web_view_fit(App& app) {
  if (!app.web_view || !app.window) return;
  HWND widget = static_cast<HWND>(g_api.get_native_handle(app.web_view, kHandleWidget));
  RECT client{};
  if (widget && GetClientRect(app.window, &client))
    MoveWindow(widget, 0, 0, client.right - client.left, client.bottom - client.top, TRUE);
}

void web_view_eval(App& app, const std::string& script) {
  if (app.web_view) g_api.eval(app.web_view, script.c_str());
}

void web_view_return(App& app, const std::string& id, bool ok, const std::string& json) {
  if (app.web_view) g_api.ret(app.web_view, id.c_str(), ok ? 0 : 1, json.c_str());
}

bool web_view_dispatch(App& app, std::function<void()>* task) {
  if (!app.web_view) return false;
  return g_api.dispatch(app.web_view, run_task, task) == 0;
}

bool web_view_shows_local_content(App&) {
  if (!g_view) return false;
  LPWSTR raw = nullptr;
  if (FAILED(g_view->get_Source(&raw))) return false;
  return take_text(raw).starts_with(std::string(kOrigin) + "/");
}

}  // namespace tv::shell
