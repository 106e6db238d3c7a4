// Files dropped on the web view, reported to the page as events.
#include "shell/gtk/app_internal.h"

namespace tv::shell {

void connect_file_drops(App&) {}

}  // namespace tv::shell
