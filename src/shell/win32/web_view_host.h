#pragma once
// The window's side of hosting the web view. WebView2 in a window it does not
// own learns of focus, moves and size only from its host: the window tells
// the controller (app.controller) on the events below.
#include "shell/win32/app_internal.h"

namespace tv::shell {

// Keyboard focus into the page (the window was activated, shown or restored).
void web_view_take_focus(App& app);
// The window moved: popups of the page (an open list) follow it.
void web_view_parent_moved(App& app);
// The view fills the window's client area (after a resize or a DPI change).
void web_view_fill_window(App& app);

// The window's own DPI: the monitor it is on, 96 where the system cannot tell.
UINT window_dpi(HWND hwnd);
// Whether the primary mouse button is held (the right one when the user swapped them).
bool primary_button_down();

}  // namespace tv::shell
