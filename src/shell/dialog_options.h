#pragma once
// The dialog plug-in's arguments, read the same way for every shell.
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace tv::shell {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot; "*" for any
};

struct OpenDialogOptions {
  bool directory = false;
  bool multiple = false;
  std::string title;
  std::optional<std::string> default_path;
  std::vector<FileFilter> filters;  // never for a folder chooser
};

// plugin:dialog|open's `options`: a mistyped option is the bridge's argument
// error; a title or default path that is not text is left out.
Result<OpenDialogOptions> read_open_dialog_options(const nlohmann::json& args);

// The chooser's answer to the page: null when cancelled; else every chosen
// path when `multiple`, or the first one (null when none).
nlohmann::ordered_json open_dialog_answer(const std::optional<std::vector<std::string>>& chosen, bool multiple);

enum class MessageKind { Info, Warning, Error };
enum class MessageButtons { Ok, OkCancel, YesNo };

struct MessageDialogOptions {
  std::string message;
  std::string title;
  MessageKind kind = MessageKind::Info;
  MessageButtons buttons = MessageButtons::Ok;
};

// plugin:dialog|message's arguments; the title defaults to `default_title`,
// an unknown kind to Info and unknown buttons to Ok.
Result<MessageDialogOptions> read_message_dialog_options(const nlohmann::json& args,
                                                         const std::string& default_title);

}  // namespace tv::shell
