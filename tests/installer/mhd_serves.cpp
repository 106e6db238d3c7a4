// Imports libmicrohttpd's DLL as tessvane.exe does (the loader takes the one
// in the program's folder), serves one request on a loopback port of the
// system's choice and reads the answer back with a plain socket. Prints the
// path of the DLL that served it; exit 0 when the answer came whole.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <microhttpd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "common/path_text.h"

namespace {

constexpr char body[] = "served by the DLL";

MHD_Result answer(void*, MHD_Connection* connection, const char*, const char*, const char*, const char*, size_t*,
                  void**) {
  MHD_Response* response =
      MHD_create_response_from_buffer(sizeof body - 1, const_cast<char*>(body), MHD_RESPMEM_PERSISTENT);
  if (response == nullptr) return MHD_NO;
  const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
  MHD_destroy_response(response);
  return queued;
}

int fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  return 1;
}

// The file the imported function lives in.
std::filesystem::path dll_path() {
  HMODULE module = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&MHD_get_version), &module))
    return {};
  wchar_t name[32768];
  const DWORD length = GetModuleFileNameW(module, name, sizeof name / sizeof name[0]);
  return std::filesystem::path(std::wstring(name, length));
}

}  // namespace

int wmain() {
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return fail("no Winsock");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  MHD_Daemon* daemon = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG, 0, nullptr, nullptr,
                                        &answer, nullptr, MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_END);
  if (daemon == nullptr) return fail("the daemon did not start");
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT);
  if (info == nullptr || info->port == 0) return fail("no port");
  address.sin_port = htons(info->port);

  SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  const DWORD limit_ms = 60000;
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit_ms), sizeof limit_ms);
  if (client == INVALID_SOCKET || connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return fail("cannot connect");
  const char request[] = "GET / HTTP/1.0\r\nHost: localhost\r\n\r\n";
  if (send(client, request, sizeof request - 1, 0) != static_cast<int>(sizeof request - 1)) return fail("cannot send");
  std::string reply;
  char buffer[4096];
  for (int got; (got = recv(client, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, static_cast<size_t>(got));
  closesocket(client);
  MHD_stop_daemon(daemon);

  if (reply.rfind("HTTP/1.0 200", 0) != 0 && reply.rfind("HTTP/1.1 200", 0) != 0) return fail(reply.c_str());
  if (reply.size() < sizeof body - 1 || reply.compare(reply.size() - (sizeof body - 1), sizeof body - 1, body) != 0)
    return fail(reply.c_str());
  std::printf("libmicrohttpd %s served from %s\n", MHD_get_version(), tv::path_text(dll_path()).c_str());
  return 0;
}
