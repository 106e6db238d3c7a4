#include "shell/dialog_options.h"

#include "shell/bridge.h"

namespace tv::shell {

using nlohmann::json;

Result<OpenDialogOptions> read_open_dialog_options(const json& args) {
  // Arguments that are not an object fail here, as the bridge reports any fault.
  const json options = args.value("options", json::object());
  try {
    OpenDialogOptions out;
    out.directory = options.value("directory", false);
    out.multiple = options.value("multiple", false);
    out.title = options.contains("title") && options["title"].is_string()
                    ? options["title"].get<std::string>()
                    : std::string(out.directory ? "Choose a folder" : "Choose a file");
    if (options.contains("defaultPath") && options["defaultPath"].is_string())
      out.default_path = options["defaultPath"].get<std::string>();
    if (!out.directory && options.contains("filters") && options["filters"].is_array())
      for (const auto& f : options["filters"])
        out.filters.push_back({f.value("name", std::string()),
                               f.value("extensions", std::vector<std::string>{})});
    return out;
  } catch (const json::exception& e) {
    return error(invalid_args_text("options", "plugin:dialog|open", e.what()));
  }
}

nlohmann::ordered_json open_dialog_answer(const std::optional<std::vector<std::string>>& chosen, bool multiple) {
  if (!chosen) return nullptr;
  if (multiple) return *chosen;
  if (chosen->empty()) return nullptr;
  return chosen->front();
}

Result<MessageDialogOptions> read_message_dialog_options(const json& args,
                                                         const std::string& default_title) {
  constexpr const char* kCommand = "plugin:dialog|message";
  auto message = read_arg<std::string>(args, "message", kCommand);
  if (!message) return error(message.error());
  auto title = read_optional_arg<std::string>(args, "title", kCommand, default_title);
  auto kind = read_optional_arg<std::string>(args, "kind", kCommand, "info");
  auto buttons = read_optional_arg<std::string>(args, "buttons", kCommand, "Ok");
  if (!title) return error(title.error());
  if (!kind) return error(kind.error());
  if (!buttons) return error(buttons.error());

  MessageDialogOptions out;
  out.message = message.value();
  out.title = title.value();
  if (kind.value() == "warning") out.kind = MessageKind::Warning;
  else if (kind.value() == "error") out.kind = MessageKind::Error;
  if (buttons.value() == "OkCancel") out.buttons = MessageButtons::OkCancel;
  else if (buttons.value() == "YesNo") out.buttons = MessageButtons::YesNo;
  return out;
}

}  // namespace tv::shell
