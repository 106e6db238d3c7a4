#pragma once
// How many files and sockets the process may hold open at once.
#include <cstdint>

namespace tv::platform {

// Raises the process's soft limit on open descriptors as far as its hard
// limit allows (the usual soft limit of 1024 is far below what a busy server
// needs) and returns the limit then in force; UINT64_MAX when there is none.
uint64_t raise_open_file_limit();

}  // namespace tv::platform
