// The web-view functions of the Win32 shell for a test build of the program:
// Wine has no WebView2 runtime, so this build's window holds no web view and
// everything else (window, tray, hooks, services) runs as in the real program.
// Linked before the shell's library, these definitions replace its web view.
#include "shell/win32/app_internal.h"

namespace tv::shell {

Status web_view_attach(App&) { return ok_status(); }
void web_view_fit(App&) {}
void web_view_eval(App&, const std::string&) {}
void web_view_return(App&, const std::string&, bool, const std::string&) {}
bool web_view_dispatch(App&, std::function<void()>*) { return false; }
bool web_view_shows_local_content(App&) { return false; }

}  // namespace tv::shell
