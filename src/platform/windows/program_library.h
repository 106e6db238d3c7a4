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

}  // namespace tv::platform
