// The web-view functions of the Win32 shell for a test build of the program:
// Wine has no WebView2 runtime, so this build's window holds no web view and
// everything else (window, tray, hooks, services) runs as in the real program.
// Linked before the shell's library, these definitions replace its web view.
//
// In its place the window gets a controller that records what the window
// tells it, and a hidden "page" window through which a test sends commands:
// with TESSVANE_TEST_WEB_VIEW_LOG naming a file, each controller call and
// each command's answer is a line there.
#include <cstdio>
#include <cstring>
#include <string>

#include "shell/win32/app_internal.h"
#include "shell/win32/webview2_com.h"

namespace tv::shell {
namespace {

std::FILE* g_log = nullptr;

void log_line(const std::string& line) {
  if (!g_log) return;
  std::fprintf(g_log, "%s\n", line.c_str());
  std::fflush(g_log);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class RecordingController final : public wv2::ICoreWebView2Controller {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    if (out) *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }  // lives as long as the process
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE MoveFocus(int reason) override {
    log_line("MoveFocus " + std::to_string(reason));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    log_line("NotifyParentWindowPositionChanged");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override {
    log_line("put_Bounds " + std::to_string(r.left) + " " + std::to_string(r.top) + " " +
             std::to_string(r.right) + " " + std::to_string(r.bottom));
    return S_OK;
  }

  // Never called by the window.
  HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ZoomFactor(double*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(IUnknown*, wv2::EventToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(wv2::EventToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT, double) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(IUnknown*, wv2::EventToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(wv2::EventToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_GotFocus(IUnknown*, wv2::EventToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_GotFocus(wv2::EventToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_LostFocus(IUnknown*, wv2::EventToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_LostFocus(wv2::EventToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(IUnknown*, wv2::EventToken*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(wv2::EventToken) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Close() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(wv2::ICoreWebView2**) override { return E_NOTIMPL; }
};
#pragma GCC diagnostic pop

RecordingController g_controller;

// WM_COPYDATA under this tag carries a DPI and a suggested window rectangle
// for a WM_DPICHANGED to the window.
constexpr ULONG_PTR kDpiChangeData = 0xD91;

// Otherwise WM_COPYDATA carries one command as the page sends it ([{command, arguments}])
// under the call id in dwData; it is handled after this message returns, as
// the web view's callback does.
LRESULT CALLBACK page_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* app = reinterpret_cast<App*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (message == WM_COPYDATA && app) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (data->dwData == kDpiChangeData && data->cbData == sizeof(UINT) + sizeof(RECT)) {
      // A synthetic monitor change: Windows does not carry its rectangle across processes.
      UINT dpi = 0;
      RECT suggested{};
      std::memcpy(&dpi, data->lpData, sizeof(dpi));
      std::memcpy(&suggested, static_cast<const char*>(data->lpData) + sizeof(dpi), sizeof(suggested));
      SendMessageW(app->window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
      return TRUE;
    }
    std::string request(static_cast<const char*>(data->lpData), data->cbData);
    const std::string id = std::to_string(data->dwData);
    auto* task = new std::function<void()>([app, id, request] { handle_page_call(*app, id, request); });
    if (!PostMessageW(app->host, kTaskMessage, 0, reinterpret_cast<LPARAM>(task))) delete task;
    return TRUE;
  }
  return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

Status web_view_attach(App& app) {
  wchar_t log_path[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"TESSVANE_TEST_WEB_VIEW_LOG", log_path, MAX_PATH) > 0)
    g_log = _wfopen(log_path, L"a");
  app.controller = &g_controller;
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof(cls);
  cls.lpfnWndProc = page_proc;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = L"TessvaneTestPage";
  RegisterClassExW(&cls);
  CreateWindowExW(WS_EX_TOOLWINDOW, cls.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                  cls.hInstance, &app);
  return ok_status();
}
void web_view_fit(App&) {}
void web_view_eval(App&, const std::string&) {}
void web_view_return(App&, const std::string& id, bool ok, const std::string& json) {
  log_line("return " + id + (ok ? " ok " : " error ") + json);
}
bool web_view_dispatch(App&, std::function<void()>*) { return false; }
// The page it stands for is the embedded one.
bool web_view_shows_local_content(App&) { return true; }

}  // namespace tv::shell
