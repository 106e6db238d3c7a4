#include "shell/autostart.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "common/path_text.h"
#include "common/system_error_text.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace tv::shell {

Result<std::filesystem::path> autostart_entry_path(std::string_view identifier) {
  auto root = platform::user_config_root();
  if (!root) return error(root.error());
  return root.value() / "autostart" / path_from_utf8(std::string(identifier) + ".desktop");
}

std::string desktop_exec_quote(std::string_view path) {
  // Inside the quotes, " ` $ \ take a backslash; then the key's own string
  // escaping doubles every backslash; '%' is a field code unless doubled.
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$') {
      quoted += "\\\\";
      quoted += c;
    } else if (c == '\\') {
      quoted += "\\\\\\\\";
    } else if (c == '%') {
      quoted += "%%";
    } else if (c == '\n') {
      quoted += "\\n";
    } else {
      quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

std::string autostart_entry_text(std::string_view app_name, const std::filesystem::path& exe) {
  std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=";
  for (char c : app_name) text += c == '\n' ? ' ' : c;
  text += "\nComment=Start ";
  for (char c : app_name) text += c == '\n' ? ' ' : c;
  text += " at login\nExec=" + desktop_exec_quote(path_string(exe)) +
          "\nTerminal=false\nStartupNotify=false\nX-GNOME-Autostart-enabled=true\n";
  return text;
}

Result<bool> autostart_is_enabled(const std::filesystem::path& entry) {
  std::error_code ec;
  const bool present = std::filesystem::is_regular_file(entry, ec);
  if (ec && ec != std::errc::no_such_file_or_directory)
    return error("Could not read the start-at-login entry: " + error_code_text(ec));
  if (!present) return false;
  // An entry the desktop was told to hide does not start anything.
  std::ifstream in(entry);
  std::string line;
  while (std::getline(in, line))
    if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
  return true;
}

Status autostart_enable(const std::filesystem::path& entry, std::string_view app_name,
                        const std::filesystem::path& exe) {
  std::error_code ec;
  std::filesystem::create_directories(entry.parent_path(), ec);
  if (ec) return error("Could not create the autostart folder: " + error_code_text(ec));
  // Replaced whole: a full disk or a power cut leaves the old entry or the new one.
  const Status written = platform::replace_file_atomically(entry, autostart_entry_text(app_name, exe));
  if (!written) return error("Could not write the start-at-login entry: " + written.error());
  return ok_status();
}

Status autostart_disable(const std::filesystem::path& entry) {
  std::error_code ec;
  std::filesystem::remove(entry, ec);
  if (ec) return error("Could not remove the start-at-login entry: " + error_code_text(ec));
  return ok_status();
}

}  // namespace tv::shell
