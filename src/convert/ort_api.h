#pragma once
// ONNX Runtime is reached when a conversion first needs it. On Windows
// onnxruntime.dll is loaded only then, never at program start: the server,
// discovery and window run where it cannot load (it needs the Visual C++
// runtime), and a conversion there ends with the reason.
#include "common/result.h"

namespace tv {

// Makes the runtime's C++ API usable. Safe on any thread; after a failure the
// next call tries again (the user may have installed what was missing).
Status ensure_onnx_runtime();

}  // namespace tv
