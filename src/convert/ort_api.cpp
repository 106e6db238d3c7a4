#include "convert/ort_api.h"

#ifdef _WIN32
#include <mutex>

#include <onnxruntime_cxx_api.h>

#include "platform/windows/program_library.h"
#endif

namespace tv {

#ifdef _WIN32
Status ensure_onnx_runtime() {
  static std::mutex mutex;
  static bool ready = false;
  std::lock_guard lock(mutex);
  if (ready) return ok_status();
  // Kept loaded for the rest of the process once found.
  auto dll = platform::load_program_library(L"onnxruntime.dll", "ONNX Runtime");
  if (!dll) return error(dll.error());
  // The whole C API is reached through this one exported function.
  using GetApiBase = const OrtApiBase*(ORT_API_CALL*)();
  const auto get = reinterpret_cast<GetApiBase>(
      reinterpret_cast<void*>(GetProcAddress(dll.value(), "OrtGetApiBase")));
  const OrtApiBase* base = get ? get() : nullptr;
  const OrtApi* api = base ? base->GetApi(ORT_API_VERSION) : nullptr;
  if (!api) {
    // Not kept: the next call loads it again, perhaps a newer one installed since.
    FreeLibrary(dll.value());
    return error("ONNX Runtime (onnxruntime.dll) is older than this program needs.");
  }
  Ort::InitApi(api);
  ready = true;
  return ok_status();
}
#else
// Linked with the program: its C++ API finds the runtime on first use.
Status ensure_onnx_runtime() { return ok_status(); }
#endif

}  // namespace tv
