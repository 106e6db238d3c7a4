// The window's side of hosting the web view, seen from the controller: the
// test build's recording controller logs what the window tells it while the
// test drives the window as Windows and the user would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "app_under_test.h"

namespace tv::test {
namespace {

constexpr unsigned short kPort = 8080;  // nothing else listens: these tests run alone
constexpr const char* kFocus = "MoveFocus 0";  // the programmatic reason
constexpr const char* kMoved = "NotifyParentWindowPositionChanged";

std::filesystem::path app_exe() { return own_folder() / "tessvane_headless.exe"; }

// The app is up with its window and its server.
void start_app(RunningApp& app) {
  ASSERT_TRUE(app.start(app_exe())) << "the window \"main\" never appeared";
  ASSERT_TRUE(wait_until([&] { return http_status(kPort, "/api/ping") == 200; }))
      << "the server never answered";
}

void exit_app(RunningApp& app) {
  PostMessageW(app.host, WM_COMMAND, kExit, 0);
  EXPECT_EQ(app.wait_exit(30), 0);
}

// A window of the test's own, to take the activation away from the app.
struct OtherWindow {
  HWND hwnd = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ~OtherWindow() { DestroyWindow(hwnd); }
  void pump() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
};

TEST(WebViewHost, FocusGoesIntoThePageOnStartActivationTrayShowAndRestore) {
  WebViewLog log;
  RunningApp app;
  start_app(app);
  EXPECT_TRUE(log.wait_for(kFocus)) << "the page had no focus at start";

  // Activation: another window takes it, then the app's window gets it back.
  OtherWindow other;
  SetForegroundWindow(other.hwnd);
  other.pump();
  ASSERT_TRUE(wait_until([&] { return GetForegroundWindow() == other.hwnd; }));
  log.mark();
  SetForegroundWindow(app.main);
  other.pump();
  EXPECT_TRUE(log.wait_for(kFocus)) << "activation left the page without focus";

  // Hidden by its close button, shown again from the tray.
  PostMessageW(app.main, WM_CLOSE, 0, 0);
  ASSERT_TRUE(wait_until([&] { return !IsWindowVisible(app.main); }));
  log.mark();
  PostMessageW(app.host, kTrayMessage, kTrayIconId, WM_LBUTTONUP);
  ASSERT_TRUE(wait_until([&] { return IsWindowVisible(app.main) != FALSE; }));
  EXPECT_TRUE(log.wait_for(kFocus)) << "shown from the tray without focus";

  // Minimised, restored from the tray.
  ShowWindow(app.main, SW_MINIMIZE);
  ASSERT_TRUE(wait_until([&] { return IsIconic(app.main) != FALSE; }));
  log.mark();
  PostMessageW(app.host, kTrayMessage, kTrayIconId, WM_LBUTTONUP);
  ASSERT_TRUE(wait_until([&] { return !IsIconic(app.main); }));
  EXPECT_TRUE(log.wait_for(kFocus)) << "restored without focus";

  // The page command "set_focus".
  log.mark();
  ASSERT_TRUE(send_page_command(app.process.dwProcessId, 7, "plugin:window|set_focus"));
  EXPECT_TRUE(log.wait_for("return 7 ok"));
  EXPECT_TRUE(log.wait_for(kFocus));

  for (const auto& line : log.lines())
    EXPECT_TRUE(line.rfind("MoveFocus", 0) != 0 || line == kFocus) << "focus moved for another reason: " << line;
  exit_app(app);
}

TEST(WebViewHost, EveryMoveAndAChangeOfScaleReachTheView) {
  WebViewLog log;
  RunningApp app;
  start_app(app);
  RECT before{};
  GetWindowRect(app.main, &before);

  log.mark();
  SetWindowPos(app.main, nullptr, before.left + 40, before.top + 30, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_TRUE(log.wait_for(kMoved)) << "a move was not told to the view";

  // Moved to a monitor at 150 %: the suggested rectangle is taken and the
  // view fills the new client area.
  const RECT suggested{before.left - 100, before.top - 50, before.left - 100 + 1230, before.top - 50 + 810};
  log.mark();
  ASSERT_TRUE(send_dpi_change(app.process.dwProcessId, 144, suggested));
  RECT after{};
  EXPECT_TRUE(wait_until([&] {
    GetWindowRect(app.main, &after);
    return EqualRect(&after, &suggested) != FALSE;
  })) << after.left << "," << after.top << " " << after.right - after.left << "x" << after.bottom - after.top;
  EXPECT_TRUE(log.wait_for("put_Bounds 0 0 1230 810")) << "the view kept its old bounds";
  EXPECT_TRUE(log.wait_for(kMoved));
  exit_app(app);
}

// The user's mouse through the system's input queue: `flags` names physical buttons.
void mouse(DWORD flags, LONG dx = 0, LONG dy = 0) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  input.mi.dx = dx;
  input.mi.dy = dy;
  SendInput(1, &input, sizeof(input));
}

// Left-handed settings for the test's duration (they are the prefix's, kept between runs).
struct SwappedButtons {
  SwappedButtons() { SwapMouseButton(TRUE); }
  ~SwappedButtons() {
    mouse(MOUSEEVENTF_LEFTUP);
    mouse(MOUSEEVENTF_RIGHTUP);
    SwapMouseButton(FALSE);
  }
};

// The answer to the page's call `id` ("ok <json>" or "error <json>"), or "" after `seconds`.
std::string answer_of(const WebViewLog& log, int id, double seconds = 30) {
  const std::string prefix = "return " + std::to_string(id) + " ";
  std::string found;
  wait_until([&] {
    for (const auto& line : log.since())
      if (line.rfind(prefix, 0) == 0) found = line.substr(prefix.size());
    return !found.empty();
  }, seconds);
  return found;
}

TEST(WebViewHost, DragStartsWithThePrimaryButtonOfSwappedButtons) {
  // Set before the start: Wine hands a running program no later change of it.
  SwappedButtons swapped;
  ASSERT_TRUE(GetSystemMetrics(SM_SWAPBUTTON));
  WebViewLog log;
  RunningApp app;
  start_app(app);
  RECT before{};
  GetWindowRect(app.main, &before);
  // The pointer over the window, through the same input queue as the buttons
  // (their messages go to the window under it).
  const POINT centre{(before.left + before.right) / 2, (before.top + before.bottom) / 2};
  const auto point_at_centre = [&] {
    mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, MulDiv(centre.x, 65535, GetSystemMetrics(SM_CXSCREEN) - 1),
          MulDiv(centre.y, 65535, GetSystemMetrics(SM_CYSCREEN) - 1));
    return wait_until([&] {
      POINT at{};
      GetCursorPos(&at);
      return std::abs(at.x - centre.x) <= 1 && std::abs(at.y - centre.y) <= 1 && WindowFromPoint(at) == app.main;
    });
  };
  ASSERT_TRUE(point_at_centre()) << "the pointer is not over the window";

  // Without the primary button down the page's drag is refused.
  const std::string refused = "error \"No mouse button is held down to drag with.\"";
  log.mark();
  ASSERT_TRUE(send_page_command(app.process.dwProcessId, 1, "plugin:window|start_dragging"));
  EXPECT_EQ(answer_of(log, 1), refused) << "no button";
  mouse(MOUSEEVENTF_LEFTDOWN);  // the secondary button now
  ASSERT_TRUE(send_page_command(app.process.dwProcessId, 2, "plugin:window|start_dragging"));
  EXPECT_EQ(answer_of(log, 2), refused) << "secondary button";
  mouse(MOUSEEVENTF_LEFTUP);

  // The primary (physical right) button: the system's move loop takes the
  // window along until the button is released. Now and then Wine's X11
  // driver puts a button pressed through SendInput back up before the
  // program looks (the X server's pointer never pressed it): a refused
  // attempt is pressed again, a few times.
  int id = 3;
  bool dragging = false;
  for (; id < 13; ++id) {
    ASSERT_TRUE(point_at_centre());
    mouse(MOUSEEVENTF_RIGHTDOWN);
    log.mark();
    ASSERT_TRUE(send_page_command(app.process.dwProcessId, id, "plugin:window|start_dragging"));
    wait_until([&] {
      mouse(MOUSEEVENTF_MOVE, 20, 10);
      RECT now{};
      GetWindowRect(app.main, &now);
      dragging = now.left > before.left && now.top > before.top;
      return dragging || !answer_of(log, id, 0).empty();
    });
    if (dragging) break;
    mouse(MOUSEEVENTF_RIGHTUP);
  }
  ASSERT_TRUE(dragging) << "the primary button never started a drag: " << answer_of(log, id, 0);
  mouse(MOUSEEVENTF_RIGHTUP);
  // Wine's move loop ends on the physical left button's release only,
  // whatever the setting; Windows ends it on the right one above.
  mouse(MOUSEEVENTF_LEFTUP);
  EXPECT_EQ(answer_of(log, id), "ok null") << "primary button";

  // Told of the moves during the drag and of where it ended, before the
  // page's call returns.
  const auto lines = log.since();
  const auto done = std::find(lines.begin(), lines.end(), "return " + std::to_string(id) + " ok null");
  ASSERT_NE(done, lines.end());
  ASSERT_NE(done, lines.begin());
  EXPECT_EQ(*(done - 1), kMoved) << "not told where the drag ended";
  EXPECT_GE(std::count(lines.begin(), done, kMoved), 2) << "not told of the moves during the drag";
  exit_app(app);
}

}  // namespace
}  // namespace tv::test
