#pragma once
// Loading a DLL that ships beside the program (the web view library, ONNX
// Runtime). Both are built with Microsoft's compiler and need its C++ runtime,
// which a Windows installation may lack or have in an old version; the error
// then says so and how to get it, instead of naming a file the user never saw.
#include <windows.h>

#include <string>

#include "common/result.h"

namespace tv::platform {

// Loads `file_name` from the executable's folder; its own dependencies are
// looked up there first. `what` names it for the user ("The web view library").
Result<HMODULE> load_program_library(const wchar_t* file_name, const std::string& what);

// Why the DLL at `path` did not load, for the user, from the system's error
// `code` and the DLL's import table: the C++ runtime missing or too old, or
// the DLL (and function) whose function is missing. `shown` names the DLL.
// Apart for tests: Wine loads a DLL whose function is missing (the call
// fails later), so the load itself cannot be made to fail that way there.
std::string load_failure_text(const std::wstring& path, const std::string& shown, unsigned long code);

}  // namespace tv::platform
