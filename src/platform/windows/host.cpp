#include "platform/host.h"

#include <windows.h>

#include <string_view>
#include <vector>

#include "common/unicode.h"

namespace tv::platform {

std::string host_name() {
  DWORD size = 0;
  // The first call only reports the size, counting the terminating NUL.
  GetComputerNameExW(ComputerNamePhysicalDnsHostname, nullptr, &size);
  if (size == 0) return {};
  std::vector<wchar_t> buffer(size);
  DWORD length = size;
  if (!GetComputerNameExW(ComputerNamePhysicalDnsHostname, buffer.data(), &length)) return {};
  // The name ends at the first NUL.
  std::u16string_view name(reinterpret_cast<const char16_t*>(buffer.data()), buffer.size());
  const size_t end = name.find(u'\0');
  if (end != std::u16string_view::npos) name = name.substr(0, end);
  return utf16_to_utf8(name);
}

}  // namespace tv::platform
