#pragma once
// The import table of a Windows program file (a DLL or an executable), read
// from the file's bytes without loading it: which DLLs it needs and which of
// their functions. Every offset and length in the file is checked, so a
// damaged file gives an error instead of a read outside it, and all that is
// read together is bounded by the file's size, so a damaged file cannot ask
// for more names than it could hold.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"

namespace tv::platform {

struct PeImport {
  std::string dll;                  // as the file names it
  std::vector<std::string> names;   // functions imported by name
  std::vector<uint16_t> ordinals;   // functions imported by number
  bool operator==(const PeImport&) const = default;
};

// The imports of a 32- or 64-bit program file, in table order; a readable
// error when the bytes are not one or are damaged.
Result<std::vector<PeImport>> pe_imports(std::span<const uint8_t> file);

}  // namespace tv::platform
