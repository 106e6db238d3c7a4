// The import-table reader on any bytes: an error or a table, never a read
// outside the file (the sanitizers stop the run on one).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_check.h"
#include "platform/pe_imports.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy exactly as long as the input, so that one byte past it is caught.
  const std::vector<uint8_t> file(data, data + size);
  const auto imports = tv::platform::pe_imports(std::span<const uint8_t>(file));
  if (imports)
    for (const auto& dll : imports.value()) FUZZ_CHECK(dll.dll.size() < size);
  else
    FUZZ_CHECK(!imports.error().empty());
  return 0;
}
