#include "platform/windows/program_library.h"

#include <cctype>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/system_error_text.h"
#include "platform/pe_imports.h"
#include "platform/process.h"

namespace tv::platform {
namespace {

constexpr const char* kRuntimeName = "the Microsoft Visual C++ 2015-2022 Redistributable (x64)";
constexpr const char* kRuntimeLink = "https://aka.ms/vs/17/release/vc_redist.x64.exe";

std::string ascii(std::wstring_view text) {
  std::string out;
  for (wchar_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

bool is_vc_runtime(std::string name) {
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name.starts_with("msvcp140") || name.starts_with("vcruntime140") || name.starts_with("concrt140");
}

// A read-only view of a whole file, unmapped when it goes.
class MappedFile {
 public:
  explicit MappedFile(const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    LARGE_INTEGER size{};
    // An empty file cannot be mapped; it has no imports to read either.
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && static_cast<uint64_t>(size.QuadPart) <= SIZE_MAX) {
      if (const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr)) {
        view_ = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
        if (view_) size_ = static_cast<size_t>(size.QuadPart);
        CloseHandle(mapping);
      }
    }
    CloseHandle(file);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() {
    if (view_) UnmapViewOfFile(view_);
  }
  std::span<const uint8_t> bytes() const { return {static_cast<const uint8_t*>(view_), view_ ? size_ : 0}; }

 private:
  void* view_ = nullptr;
  size_t size_ = 0;
};

// The DLLs and functions `file` imports, read from the file without running
// any of its code; nothing when it cannot be read or is damaged.
std::vector<PeImport> file_imports(const std::wstring& file) {
  const MappedFile mapped(file);
  auto imports = pe_imports(mapped.bytes());
  return imports ? std::move(imports.value()) : std::vector<PeImport>{};
}

bool loads(const std::string& dll) {
  HMODULE module = LoadLibraryA(dll.c_str());
  if (module) FreeLibrary(module);
  return module != nullptr;
}

// The first imported function that a DLL which loads does not have, as
// "dll" and "function" (an ordinal as "#n"); nothing when every one is there.
std::optional<std::pair<std::string, std::string>> first_missing_function(const std::vector<PeImport>& imports) {
  for (const PeImport& dll : imports) {
    HMODULE module = LoadLibraryA(dll.dll.c_str());
    if (!module) continue;  // not this kind of failure
    std::optional<std::string> missing;
    for (const std::string& name : dll.names)
      if (!missing && !GetProcAddress(module, name.c_str())) missing = name;
    for (uint16_t ordinal : dll.ordinals)
      if (!missing && !GetProcAddress(module, MAKEINTRESOURCEA(ordinal))) missing = "#" + std::to_string(ordinal);
    FreeLibrary(module);
    if (missing) return std::pair{dll.dll, *missing};
  }
  return std::nullopt;
}

// What the file's imports tell about the failure, when they tell anything.
std::optional<std::string> explained_failure(const std::wstring& path, const std::string& shown, unsigned long code) {
  const std::vector<PeImport> imports = file_imports(path);
  std::string missing;
  for (const PeImport& dll : imports)
    if (is_vc_runtime(dll.dll) && !loads(dll.dll)) missing += (missing.empty() ? "" : ", ") + dll.dll;
  const std::string install =
      std::string(". Install it from ") + kRuntimeLink + " (or the latest version from Microsoft's site) and try again.";
  if (!missing.empty())
    return shown + " needs " + kRuntimeName + ", which is not installed on this computer (" + missing +
           " not found)" + install;
  // Every DLL there, yet a function it imports is not: name whose it is.
  if (code == ERROR_PROC_NOT_FOUND)
    if (const auto function = first_missing_function(imports)) {
      const auto& [dll, name] = *function;
      if (is_vc_runtime(dll))
        return shown + " needs a newer version of " + kRuntimeName + " than this computer has (" + dll +
               " has no " + name + ")" + install;
      return shown + " needs the function " + name + " of " + dll + ", which the " + dll +
             " on this computer does not have (an older version than it was built for).";
    }
  return std::nullopt;
}

}  // namespace

std::string load_failure_text(const std::wstring& path, const std::string& shown, unsigned long code) {
  const std::string plain = shown + " could not be loaded: " + windows_error_text(code);
  // The file is damaged in a way that costs more than reading it should
  // (memory, a name the system refuses): the plain message, never an end of the start.
  try {
    return explained_failure(path, shown, code).value_or(plain);
  } catch (...) {
    return plain;
  }
}

Result<HMODULE> load_program_library(const wchar_t* file_name, const std::string& what) {
  auto exe = running_executable();
  if (!exe) return error(exe.error());
  const std::wstring path = (exe.value().parent_path() / file_name).wstring();
  const std::string shown = what + " (" + ascii(file_name) + ")";
  if (HMODULE dll = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) return dll;
  const DWORD code = GetLastError();
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
    return error(shown + " is missing beside the program.");
  return error(load_failure_text(path, shown, code));
}

}  // namespace tv::platform
