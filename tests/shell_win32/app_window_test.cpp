// The Windows program's window, close-to-hide and tray, driven through the
// messages Windows would send, with the HTTP server answering on loopback.
// Runs the test build whose window has no web view (Wine has no runtime).
#include <gtest/gtest.h>

#include "app_under_test.h"

namespace tv::test {
namespace {

constexpr unsigned short kPort = 8080;  // nothing else listens: these tests run alone

std::filesystem::path app_exe() { return own_folder() / "tessvane_headless.exe"; }

UINT system_dpi() {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

TEST(AppWindow, OpensCentredFramelessFixedAndCloseOnlyHidesIt) {
  RunningApp app;
  ASSERT_TRUE(app.start(app_exe())) << "the window \"main\" never appeared";
  ASSERT_TRUE(wait_until([&] { return http_status(kPort, "/api/ping") == 200; }))
      << "the server never answered";

  RECT rect{};
  GetWindowRect(app.main, &rect);
  const double scale = system_dpi() / 96.0;
  EXPECT_EQ(rect.right - rect.left, static_cast<LONG>(820 * scale));
  EXPECT_EQ(rect.bottom - rect.top, static_cast<LONG>(540 * scale));
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_NEAR(rect.left - work.left, work.right - rect.right, 1);
  EXPECT_NEAR(rect.top - work.top, work.bottom - rect.bottom, 1);

  const LONG_PTR style = GetWindowLongPtrW(app.main, GWL_STYLE);
  EXPECT_TRUE(style & WS_POPUP);
  EXPECT_FALSE(style & WS_CAPTION) << "no system title bar";
  EXPECT_FALSE(style & WS_THICKFRAME) << "no sizing border";
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_TRUE(GetWindowLongPtrW(app.main, GWL_EXSTYLE) & WS_EX_APPWINDOW);
  wchar_t title[64] = {};
  GetWindowTextW(app.main, title, 64);
  EXPECT_STREQ(title, L"Tessvane Desktop");
  // The icons are the program's resources (Wine answers WM_GETICON only
  // inside the window's own process, so they are read from the file).
  HICON large = nullptr, small = nullptr;
  EXPECT_GT(ExtractIconExW(app_exe().c_str(), 0, &large, &small, 1), 0u);
  EXPECT_NE(large, nullptr);
  EXPECT_NE(small, nullptr);
  if (large) DestroyIcon(large);
  if (small) DestroyIcon(small);
  EXPECT_TRUE(IsWindowVisible(app.main));

  // Close (title-bar button, Alt+F4): hidden, not destroyed; the server goes on.
  PostMessageW(app.main, WM_CLOSE, 0, 0);
  ASSERT_TRUE(wait_until([&] { return !IsWindowVisible(app.main); }));
  EXPECT_TRUE(IsWindow(app.main));
  EXPECT_EQ(http_status(kPort, "/api/ping"), 200);
  EXPECT_TRUE(app.running());

  // Only a left button released on the icon brings it back.
  PostMessageW(app.host, kTrayMessage, kTrayIconId, WM_LBUTTONDOWN);
  PostMessageW(app.host, kTrayMessage, kTrayIconId, WM_MOUSEMOVE);
  PostMessageW(app.host, kTrayMessage, kTrayIconId, WM_LBUTTONDBLCLK);
  SendMessageW(app.host, WM_NULL, 0, 0);  // the posts above are handled
  EXPECT_FALSE(IsWindowVisible(app.main));
  PostMessageW(app.host, kTrayMessage, kTrayIconId, WM_LBUTTONUP);
  EXPECT_TRUE(wait_until([&] { return IsWindowVisible(app.main) != FALSE; }));

  // A minimised window comes back restored.
  ShowWindow(app.main, SW_MINIMIZE);
  ASSERT_TRUE(wait_until([&] { return IsIconic(app.main) != FALSE; }));
  PostMessageW(app.host, kTrayMessage, kTrayIconId, WM_LBUTTONUP);
  EXPECT_TRUE(wait_until([&] { return !IsIconic(app.main) && IsWindowVisible(app.main); }));

  PostMessageW(app.host, WM_COMMAND, kExit, 0);
  EXPECT_EQ(app.wait_exit(30), 0);
}

TEST(AppTray, MenuCommandsArriveThroughTheWindowMessages) {
  RunningApp app;
  ASSERT_TRUE(app.start(app_exe()));
  ASSERT_TRUE(wait_until([&] { return http_status(kPort, "/api/ping") == 200; }));
  EXPECT_TRUE(wait_until([&] { return tray_icon_present(app.host); })) << "no tray icon";

  PostMessageW(app.host, WM_COMMAND, kPause, 0);
  EXPECT_TRUE(wait_until([&] { return http_status(kPort, "/api/ping") == 503; }));
  PostMessageW(app.host, WM_COMMAND, kPause, 0);  // pausing twice changes nothing
  SendMessageW(app.host, WM_NULL, 0, 0);
  EXPECT_EQ(http_status(kPort, "/api/ping"), 503);
  PostMessageW(app.host, WM_COMMAND, kResume, 0);
  EXPECT_TRUE(wait_until([&] { return http_status(kPort, "/api/ping") == 200; }));

  // Explorer restarted: its TaskbarCreated broadcast brings the icon back.
  NOTIFYICONDATAW gone{};
  gone.cbSize = sizeof(gone);
  gone.hWnd = app.host;
  gone.uID = kTrayIconId;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &gone));
  ASSERT_FALSE(tray_icon_present(app.host));
  PostMessageW(app.host, RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(wait_until([&] { return tray_icon_present(app.host); }));

  PostMessageW(app.main, WM_CLOSE, 0, 0);
  ASSERT_TRUE(wait_until([&] { return !IsWindowVisible(app.main); }));
  PostMessageW(app.host, WM_COMMAND, kOpen, 0);
  EXPECT_TRUE(wait_until([&] { return IsWindowVisible(app.main) != FALSE; }));

  PostMessageW(app.host, WM_COMMAND, kExit, 0);
  EXPECT_EQ(app.wait_exit(30), 0) << "\"Exit Tessvane\" ends with status 0";
}

}  // namespace
}  // namespace tv::test
