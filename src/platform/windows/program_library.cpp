#include "platform/windows/program_library.h"

#include <cctype>
#include <system_error>
#include <vector>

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

// The C++ runtime DLLs `file` imports, read from its import table without
// running any of its code.
std::vector<std::string> runtime_imports(const std::wstring& file) {
  std::vector<std::string> out;
  HMODULE mapped = LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
  if (!mapped) return out;
  // A module loaded as a resource has flags in its low bits; the image starts below them.
  const auto* base = reinterpret_cast<const BYTE*>(reinterpret_cast<ULONG_PTR>(mapped) & ~ULONG_PTR{3});
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  if (dos->e_magic == IMAGE_DOS_SIGNATURE && nt->Signature == IMAGE_NT_SIGNATURE &&
      nt->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress != 0 && dir.VirtualAddress < nt->OptionalHeader.SizeOfImage)
      for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
           entry->Name != 0 && entry->Name < nt->OptionalHeader.SizeOfImage; ++entry) {
        const std::string name(reinterpret_cast<const char*>(base + entry->Name));
        if (is_vc_runtime(name)) out.push_back(name);
      }
  }
  FreeLibrary(mapped);
  return out;
}

bool loads(const std::string& dll) {
  HMODULE module = LoadLibraryA(dll.c_str());
  if (module) FreeLibrary(module);
  return module != nullptr;
}

}  // namespace

Result<HMODULE> load_program_library(const wchar_t* file_name, const std::string& what) {
  auto exe = running_executable();
  if (!exe) return error(exe.error());
  const std::wstring path = (exe.value().parent_path() / file_name).wstring();
  const std::string shown = what + " (" + ascii(file_name) + ")";
  if (HMODULE dll = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)) return dll;
  const DWORD code = GetLastError();
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
    return error(shown + " is missing beside the program.");

  const std::vector<std::string> needed = runtime_imports(path);
  std::string missing;
  for (const auto& dll : needed)
    if (!loads(dll)) missing += (missing.empty() ? "" : ", ") + dll;
  const std::string install =
      std::string(". Install it from ") + kRuntimeLink + " (or the latest version from Microsoft's site) and try again.";
  if (!missing.empty())
    return error(shown + " needs " + kRuntimeName + ", which is not installed on this computer (" +
                 missing + " not found)" + install);
  // All there, yet a function it imports is not: a runtime older than it was built for.
  if (!needed.empty() && code == ERROR_PROC_NOT_FOUND)
    return error(shown + " needs a newer version of " + kRuntimeName + " than this computer has" + install);
  return error(shown + " could not be loaded: " + std::system_category().message(static_cast<int>(code)));
}

}  // namespace tv::platform
