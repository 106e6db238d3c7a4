// The dialog plug-in: the system's file and folder pickers, message and
// OK/Cancel boxes, and the page's alert/confirm replaced by them.
#include <shobjidl.h>

#include "shell/bridge.h"
#include "shell/page_scripts.h"
#include "shell/win32/app_internal.h"
#include "shell/win32/wide_text.h"

namespace tv::shell {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

template <class T>
struct ComRef {
  T* p = nullptr;
  ~ComRef() {
    if (p) p->Release();
  }
  T** out() { return &p; }
  T* operator->() const { return p; }
};

std::string item_path(IShellItem* item) {
  PWSTR path = nullptr;
  if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path) return {};
  std::string text = narrow(path);
  CoTaskMemFree(path);
  return text;
}

// "mp4" -> "*.mp4"; the system's patterns ignore case.
std::wstring filter_pattern(const std::vector<std::string>& extensions) {
  std::wstring pattern;
  for (const auto& ext : extensions) {
    if (!pattern.empty()) pattern += L';';
    pattern += ext == "*" ? L"*.*" : L"*." + widen(ext);
  }
  return pattern.empty() ? L"*.*" : pattern;
}

Result<ordered_json> run_open_dialog(App& app, const json& options) {
  const bool directory = options.value("directory", false);
  const bool multiple = options.value("multiple", false);
  ComRef<IFileOpenDialog> dialog;
  HRESULT hr = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileOpenDialog, reinterpret_cast<void**>(dialog.out()));
  if (FAILED(hr)) return error("the file dialog could not be opened: " + system_error_text(static_cast<DWORD>(hr)));
  FILEOPENDIALOGOPTIONS flags = 0;
  dialog->GetOptions(&flags);
  flags |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR;
  if (directory) flags |= FOS_PICKFOLDERS;
  else flags |= FOS_FILEMUSTEXIST;
  if (multiple) flags |= FOS_ALLOWMULTISELECT;
  dialog->SetOptions(flags);

  const std::string title = options.contains("title") && options["title"].is_string()
                                ? options["title"].get<std::string>()
                                : std::string(directory ? "Choose a folder" : "Choose a file");
  dialog->SetTitle(widen(title).c_str());
  if (options.contains("defaultPath") && options["defaultPath"].is_string()) {
    ComRef<IShellItem> folder;
    const std::wstring path = widen(options["defaultPath"].get<std::string>());
    if (SUCCEEDED(SHCreateItemFromParsingName(path.c_str(), nullptr, IID_IShellItem,
                                              reinterpret_cast<void**>(folder.out()))))
      dialog->SetFolder(folder.p);
  }
  // The filter texts must outlive SetFileTypes.
  std::vector<std::wstring> names, patterns;
  if (!directory && options.contains("filters") && options["filters"].is_array()) {
    for (const auto& f : options["filters"]) {
      names.push_back(widen(f.value("name", std::string())));
      patterns.push_back(filter_pattern(f.value("extensions", std::vector<std::string>{})));
    }
    std::vector<COMDLG_FILTERSPEC> specs;
    for (size_t i = 0; i < names.size(); ++i) specs.push_back({names[i].c_str(), patterns[i].c_str()});
    if (!specs.empty()) dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());
  }

  hr = dialog->Show(app.window);
  if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return ordered_json(nullptr);
  if (FAILED(hr)) return error("the file dialog failed: " + system_error_text(static_cast<DWORD>(hr)));
  ordered_json paths = ordered_json::array();
  ComRef<IShellItemArray> results;
  if (SUCCEEDED(dialog->GetResults(results.out())) && results.p) {
    DWORD count = 0;
    results->GetCount(&count);
    for (DWORD i = 0; i < count; ++i) {
      ComRef<IShellItem> item;
      if (SUCCEEDED(results->GetItemAt(i, item.out())) && item.p) {
        std::string path = item_path(item.p);
        if (!path.empty()) paths.push_back(std::move(path));
      }
    }
  }
  if (multiple) return paths;
  if (paths.empty()) return ordered_json(nullptr);
  return paths.front();
}

void open_dialog(App& app, const json& args, Reply reply) {
  const json options = args.value("options", json::object());
  try {
    reply.answer(run_open_dialog(app, options));
  } catch (const json::exception& e) {
    reply.reject(invalid_args_text("options", "plugin:dialog|open", e.what()));
  }
}

void message_dialog(App& app, const json& args, Reply reply) {
  auto message = read_arg<std::string>(args, "message", "plugin:dialog|message");
  if (!message) return reply.reject(message.error());
  auto title = read_optional_arg<std::string>(args, "title", "plugin:dialog|message",
                                              app.context.config.product_name);
  auto kind = read_optional_arg<std::string>(args, "kind", "plugin:dialog|message", "info");
  auto buttons = read_optional_arg<std::string>(args, "buttons", "plugin:dialog|message", "Ok");
  if (!title) return reply.reject(title.error());
  if (!kind) return reply.reject(kind.error());
  if (!buttons) return reply.reject(buttons.error());

  UINT type = MB_ICONINFORMATION;
  if (kind.value() == "warning") type = MB_ICONWARNING;
  else if (kind.value() == "error") type = MB_ICONERROR;
  if (buttons.value() == "OkCancel") type |= MB_OKCANCEL;
  else if (buttons.value() == "YesNo") type |= MB_YESNO;
  else type |= MB_OK;
  const int answer = MessageBoxW(app.window, widen(message.value()).c_str(),
                                 widen(title.value()).c_str(), type | MB_SETFOREGROUND);
  reply.resolve(answer == IDOK || answer == IDYES);
}

}  // namespace

Plugin dialog_plugin() {
  return Plugin{"dialog",
                [](App& app, const std::string& command, const json& args, Reply reply) {
                  if (command == "open") return open_dialog(app, args, reply);
                  if (command == "message") return message_dialog(app, args, reply);
                  reply.reject("plugin:dialog|" + command + " is not available in this shell");
                },
                dialog_init_script()};
}

}  // namespace tv::shell
