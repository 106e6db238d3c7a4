#include "platform/limits.h"

namespace tv::platform {

// Sockets and file handles have no per-process count limit of this kind here.
uint64_t raise_open_file_limit() { return UINT64_MAX; }

}  // namespace tv::platform
