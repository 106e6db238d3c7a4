#include "platform/network.h"

// clang-format off: winsock2 must precede windows.h, iphlpapi needs both.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace tv::platform {

namespace {

constexpr const char* LOOPBACK = "127.0.0.1";
constexpr ULONG FIRST_ROUTE_BUFFER = 60;       // the row count and one 56-byte row
constexpr ULONG FIRST_ADAPTER_BUFFER = 15000;

// A malloc'd buffer released when it goes out of scope.
struct Buffer {
  void* data = nullptr;
  ~Buffer() { std::free(data); }
  bool allocate(ULONG size) {
    std::free(data);
    data = std::malloc(size == 0 ? 1 : size);
    return data != nullptr;
  }
};

// Interface indexes of the rows whose destination is 0.0.0.0, in table order;
// duplicates stay. False when the table cannot be had.
bool default_route_interfaces(std::vector<DWORD>& indexes) {
  Buffer buffer;
  ULONG size = FIRST_ROUTE_BUFFER;
  if (!buffer.allocate(size)) return false;
  DWORD status = GetIpForwardTable(static_cast<PMIB_IPFORWARDTABLE>(buffer.data), &size, FALSE);
  // The table may grow between calls: ask again with each newly reported size.
  while (status == ERROR_INSUFFICIENT_BUFFER) {
    if (!buffer.allocate(size)) return false;
    status = GetIpForwardTable(static_cast<PMIB_IPFORWARDTABLE>(buffer.data), &size, FALSE);
  }
  if (status != NO_ERROR) return false;  // ERROR_NOT_SUPPORTED, ERROR_NO_DATA or any other
  const auto* table = static_cast<const MIB_IPFORWARDTABLE*>(buffer.data);
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    if (table->table[i].dwForwardDest == 0) indexes.push_back(table->table[i].dwForwardIfIndex);
  }
  return true;
}

}  // namespace

std::string local_ipv4() {
  std::vector<DWORD> routed;
  if (!default_route_interfaces(routed)) return LOOPBACK;

  Buffer buffer;
  ULONG size = FIRST_ADAPTER_BUFFER;
  if (!buffer.allocate(size)) return LOOPBACK;
  ULONG status = GetAdaptersAddresses(AF_INET, 0, nullptr, static_cast<PIP_ADAPTER_ADDRESSES>(buffer.data), &size);
  while (status == ERROR_BUFFER_OVERFLOW) {
    if (!buffer.allocate(size)) return LOOPBACK;
    status = GetAdaptersAddresses(AF_INET, 0, nullptr, static_cast<PIP_ADAPTER_ADDRESSES>(buffer.data), &size);
  }
  if (status != ERROR_SUCCESS) return LOOPBACK;  // ERROR_NO_DATA, ERROR_ADDRESS_NOT_ASSOCIATED or any other

  for (auto* adapter = static_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data); adapter != nullptr;
       adapter = adapter->Next) {
    if (std::find(routed.begin(), routed.end(), adapter->IfIndex) == routed.end()) continue;
    for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
      const SOCKADDR* address = unicast->Address.lpSockaddr;
      if (address == nullptr || address->sa_family != AF_INET) continue;
      const auto* bytes = reinterpret_cast<const unsigned char*>(
          &reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
      return std::to_string(bytes[0]) + "." + std::to_string(bytes[1]) + "." + std::to_string(bytes[2]) + "." +
             std::to_string(bytes[3]);
    }
  }
  return LOOPBACK;
}

}  // namespace tv::platform
