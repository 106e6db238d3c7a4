// The dialog plug-in on Win32: the system's file and folder pickers, message
// and OK/Cancel boxes.
#include <shobjidl.h>

#include <string>
#include <vector>

#include "common/system_error_text.h"
#include "common/windows/wide_text.h"
#include "shell/win32/app_internal.h"

namespace tv::shell {
namespace {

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
  std::string text = wide_to_utf8(path);
  CoTaskMemFree(path);
  return text;
}

// "mp4" -> "*.mp4"; the system's patterns ignore case.
std::wstring filter_pattern(const std::vector<std::string>& extensions) {
  std::wstring pattern;
  for (const auto& ext : extensions) {
    if (!pattern.empty()) pattern += L';';
    pattern += ext == "*" ? L"*.*" : L"*." + utf8_to_wide(ext);
  }
  return pattern.empty() ? L"*.*" : pattern;
}

Result<ordered_json> run_open_dialog(App& app, const OpenDialogOptions& options) {
  ComRef<IFileOpenDialog> dialog;
  HRESULT hr = CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IFileOpenDialog, reinterpret_cast<void**>(dialog.out()));
  if (FAILED(hr)) return error("the file dialog could not be opened: " + windows_error_text(static_cast<DWORD>(hr)));
  FILEOPENDIALOGOPTIONS flags = 0;
  dialog->GetOptions(&flags);
  flags |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR;
  if (options.directory) flags |= FOS_PICKFOLDERS;
  else flags |= FOS_FILEMUSTEXIST;
  if (options.multiple) flags |= FOS_ALLOWMULTISELECT;
  dialog->SetOptions(flags);

  dialog->SetTitle(utf8_to_wide(options.title).c_str());
  if (options.default_path) {
    ComRef<IShellItem> folder;
    const std::wstring path = utf8_to_wide(*options.default_path);
    if (SUCCEEDED(SHCreateItemFromParsingName(path.c_str(), nullptr, IID_IShellItem,
                                              reinterpret_cast<void**>(folder.out()))))
      dialog->SetFolder(folder.p);
  }
  // The filter texts must outlive SetFileTypes.
  std::vector<std::wstring> names, patterns;
  for (const auto& f : options.filters) {
    names.push_back(utf8_to_wide(f.name));
    patterns.push_back(filter_pattern(f.extensions));
  }
  std::vector<COMDLG_FILTERSPEC> specs;
  for (size_t i = 0; i < names.size(); ++i) specs.push_back({names[i].c_str(), patterns[i].c_str()});
  if (!specs.empty()) dialog->SetFileTypes(static_cast<UINT>(specs.size()), specs.data());

  hr = dialog->Show(app.window);
  if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return open_dialog_answer(std::nullopt, options.multiple);
  if (FAILED(hr)) return error("the file dialog failed: " + windows_error_text(static_cast<DWORD>(hr)));
  std::vector<std::string> paths;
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
  return open_dialog_answer(paths, options.multiple);
}

}  // namespace

void show_open_dialog(App& app, const OpenDialogOptions& options, Reply reply) {
  reply.answer(run_open_dialog(app, options));
}

void show_message_dialog(App& app, const MessageDialogOptions& options, Reply reply) {
  UINT type = MB_ICONINFORMATION;
  if (options.kind == MessageKind::Warning) type = MB_ICONWARNING;
  else if (options.kind == MessageKind::Error) type = MB_ICONERROR;
  if (options.buttons == MessageButtons::OkCancel) type |= MB_OKCANCEL;
  else if (options.buttons == MessageButtons::YesNo) type |= MB_YESNO;
  else type |= MB_OK;
  const int answer = MessageBoxW(app.window, utf8_to_wide(options.message).c_str(),
                                 utf8_to_wide(options.title).c_str(), type | MB_SETFOREGROUND);
  reply.resolve(answer == IDOK || answer == IDYES);
}

}  // namespace tv::shell
