#include "server/http_server.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif
#include <microhttpd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/file_streaming.h"
#include "platform/limits.h"
#include "platform/socket.h"
#include "server/callback_guard.h"
#include "server/head_watch.h"
#include "server/request_handler.h"

namespace tv {

namespace {

WatchLimits watch_limits(unsigned max_connections, uint64_t held_answer_bytes) {
  return WatchLimits{max_connections, MAX_CONNECTIONS_PER_CLIENT, CUT_CONNECTION_ROOM, held_answer_bytes};
}

// A cut connection's idle time-out becomes a second: should the shutdown not
// wake its thread (Winsock), the next wake-up finds it idle past that and
// the library closes it.
void end_cut_connection_soon(HeadClock& clock) {
  if (clock.owner != nullptr)
    MHD_set_connection_option(static_cast<MHD_Connection*>(clock.owner), MHD_CONNECTION_OPTION_TIMEOUT, 1u);
}

// Connections the library is handed by wake_connection_threads come from
// 0.0.0.0, which no client can have; they are neither asked about nor counted.
bool is_wake_up_address(const std::string& address) { return address == std::string(4, '\0'); }

#ifdef _WIN32
// Winsock does not wake a thread that waits on a socket another thread shuts
// down. On Windows the library's connection threads also wait on its own
// wake-up channel, which it signals whenever a connection is added or ends:
// a connection added with its other end already closed wakes every one of
// them, and each cut connection then finds its idle time-out passed.
void wake_connection_threads(const std::atomic<MHD_Daemon*>& daemon) {
  MHD_Daemon* library = daemon.load();
  if (library == nullptr) return;
  Result<platform::SocketPair> pair = platform::loopback_socket_pair();
  if (!pair) return;
  platform::close_socket(pair.value().far_end);
  sockaddr_in nobody{};
  nobody.sin_family = AF_INET;
  // The library closes the socket whatever the outcome.
  MHD_add_connection(library, static_cast<MHD_socket>(pair.value().near_end), reinterpret_cast<const sockaddr*>(&nobody),
                     sizeof nobody);
}
#endif

}  // namespace

struct HttpServer {
  HttpServer(AppStatePtr shared, std::chrono::milliseconds head_deadline, unsigned max_connections,
             uint64_t held_answer_bytes)
      : state(std::move(shared)),
        heads(head_deadline, watch_limits(max_connections, held_answer_bytes), &end_cut_connection_soon,
#ifdef _WIN32
              [this] { wake_connection_threads(daemon); }
#else
              HeadWatch::WakeHook{}
#endif
        ) {
  }
  AppStatePtr state;
  CatalogueBuilds builds;
  std::atomic<MHD_Daemon*> daemon{nullptr};
  HeadWatch heads;
  uint16_t port = 0;
};

namespace {

// What the library keeps for one connection; its requests come one after another.
struct ConnectionContext {
  std::string target;  // the raw request target of the current request
  bool first_call_seen = false;
  HeadClock head;
};

ConnectionContext* context_of(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
  return info != nullptr ? static_cast<ConnectionContext*>(info->socket_context) : nullptr;
}

// While a request is awaited or arriving the idle time-out is no longer than
// its deadline. A connection cut meanwhile keeps the time-out of its cut.
void set_idle_timeout(MHD_Connection* connection, const HeadClock& clock, unsigned seconds) {
  MHD_set_connection_option(connection, MHD_CONNECTION_OPTION_TIMEOUT, seconds);
  if (clock.cut.load()) MHD_set_connection_option(connection, MHD_CONNECTION_OPTION_TIMEOUT, 1u);
}

// The client's address bytes: connections from one host share them.
std::string address_key(const sockaddr* address) {
  if (address == nullptr) return {};
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    return std::string(reinterpret_cast<const char*>(&v4->sin_addr), sizeof v4->sin_addr);
  }
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    return std::string(reinterpret_cast<const char*>(&v6->sin6_addr), sizeof v6->sin6_addr);
  }
  return {};
}

unsigned head_idle_seconds(const HeadWatch& heads) {
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(heads.deadline()).count();
  if (seconds < 1) return 1;
  return seconds < IDLE_TIMEOUT_SECONDS ? static_cast<unsigned>(seconds) : IDLE_TIMEOUT_SECONDS;
}

// STARTED comes on the listening thread before the connection's own thread
// exists; CLOSED comes after that thread has ended and before the socket closes.
void on_connection(void* cls, MHD_Connection* connection, void** socket_context,
                   MHD_ConnectionNotificationCode code) {
  auto* server = static_cast<HttpServer*>(cls);
  if (code == MHD_CONNECTION_NOTIFY_STARTED) {
    auto* context = new ConnectionContext();
    *socket_context = context;
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    const MHD_ConnectionInfo* from = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    context->head.address = address_key(from != nullptr ? from->client_addr : nullptr);
    context->head.owner = connection;
    if (info != nullptr && !is_wake_up_address(context->head.address)) {
      server->heads.track(context->head, static_cast<NativeSocket>(info->connect_fd));
      set_idle_timeout(connection, context->head, head_idle_seconds(server->heads));
    }
  } else if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
    auto* context = static_cast<ConnectionContext*>(*socket_context);
    if (context != nullptr) server->heads.forget(context->head);
    delete context;
    *socket_context = nullptr;
  }
}

// Asked before a newcomer is taken in: the only count that refuses one is
// the watch's (its share per address, and room made at the limit).
MHD_Result on_newcomer(void* cls, const sockaddr* address, socklen_t) noexcept {
  return call_guarded(
      "HTTP newcomer",
      [&] {
        const std::string from = address_key(address);
        if (is_wake_up_address(from)) return MHD_YES;
        return static_cast<HttpServer*>(cls)->heads.make_room(from) ? MHD_YES : MHD_NO;
      },
      [] { return MHD_NO; });
}

// An answer has gone and the connection stays open: the next head's clock starts.
void on_request_done(void* cls, MHD_Connection* connection, void** request_context, MHD_RequestTerminationCode code) {
  if (code != MHD_REQUEST_TERMINATED_COMPLETED_OK) return;  // the connection is closing
  auto* server = static_cast<HttpServer*>(cls);
  // What on_request_line gave for this request.
  auto* context = static_cast<ConnectionContext*>(*request_context);
  if (context == nullptr) return;
  server->heads.hold_answer(context->head, nullptr);
  server->heads.await_head(context->head);
  set_idle_timeout(connection, context->head, head_idle_seconds(server->heads));
}

// Gets the request target exactly as sent; the handler's url is already decoded.
void* on_request_line(void*, const char* uri, MHD_Connection* connection) {
  ConnectionContext* context = context_of(connection);
  if (context == nullptr) return nullptr;
  context->target = uri != nullptr ? uri : "";
  context->first_call_seen = false;
  return context;
}

MHD_Result collect_header(void* cls, MHD_ValueKind, const char* key, const char* value) noexcept {
  return call_guarded(
      "HTTP header",
      [&] {
        auto* headers = static_cast<std::vector<HttpHeader>*>(cls);
        headers->push_back(HttpHeader{key != nullptr ? key : "", value != nullptr ? value : ""});
        return MHD_YES;
      },
      [] { return MHD_NO; });
}

std::optional<std::string> client_ip(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  if (info == nullptr || info->client_addr == nullptr) return std::nullopt;
  char text[INET6_ADDRSTRLEN] = {};
  const sockaddr* address = info->client_addr;
  if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    if (inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) != nullptr) return std::string(text);
  } else if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text) != nullptr) return std::string(text);
  }
  return std::nullopt;
}

void free_text(void* text) noexcept {
  call_guarded("HTTP body release", [&] { delete static_cast<SharedText*>(text); }, [] {});
}

// The library holds a reference to the text until the answer has gone (a
// catalogue can be megabytes, and many answers share it): no copy.
MHD_Response* text_body(SharedText text) {
  auto* held = new SharedText(std::move(text));
  MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
      (*held)->size(), const_cast<char*>((*held)->data()), &free_text, held);
  if (response == nullptr) delete held;
  return response;
}

MHD_Response* text_body(std::string&& text) { return text_body(std::make_shared<const std::string>(std::move(text))); }

// Hands the response to the library; a file body is sent from the open file.
MHD_Response* to_library_response(HttpResponse& response) {
  MHD_Response* out = nullptr;
  if (response.shared_text) {
    out = text_body(std::move(response.shared_text));
  } else if (!response.file) {
    out = text_body(std::move(response.text));
  } else if (response.file->length == 0) {
    out = text_body(std::string());
  } else {
    FileBody& body = *response.file;
    out = MHD_create_response_from_fd_at_offset64(body.length, body.fd.get(), body.offset);
    // The library now owns the descriptor and closes it when the transfer ends.
    if (out != nullptr) body.fd.release();
  }
  if (out == nullptr) return nullptr;
  for (const HttpHeader& header : response.headers)
    MHD_add_response_header(out, header.name.c_str(), header.value.c_str());
  return out;
}

MHD_Result on_request(void* cls, MHD_Connection* connection, const char*, const char*, const char*,
                      const char*, size_t* upload_data_size, void** request_context) {
  auto* server = static_cast<HttpServer*>(cls);
  auto* context = static_cast<ConnectionContext*>(*request_context);
  if (context == nullptr) return MHD_NO;
  // Queuing on the first call makes the library close the connection after
  // every answer; answering on a later call keeps keep-alive working.
  if (!context->first_call_seen) {
    context->first_call_seen = true;
    return MHD_YES;
  }
  if (*upload_data_size != 0) {
    *upload_data_size = 0;  // the body is never read
    return MHD_YES;
  }
  // The request is whole, body and all: only the idle time-out limits its answer.
  HeadWatch::request_whole(context->head);
  set_idle_timeout(connection, context->head, IDLE_TIMEOUT_SECONDS);

  HttpRequest request;
  request.target = context->target;
  MHD_get_connection_values(connection, MHD_HEADER_KIND, collect_header, &request.headers);
  request.client_ip = client_ip(connection);

  HttpResponse response = handle_request(request, *server->state, server->builds);
  if (response.shared_text) server->heads.hold_answer(context->head, response.shared_text);
  MHD_Response* out = to_library_response(response);
  if (out == nullptr) {
    HttpResponse fallback = text_response(404, "Not found");
    out = to_library_response(fallback);
    if (out == nullptr) return MHD_NO;
    response.status = fallback.status;
  }
  // A failure to send is the client's business: nothing is logged or retried.
  MHD_queue_response(connection, response.status, out);
  MHD_destroy_response(out);
  return MHD_YES;
}

// A fixed answer built from static text: nothing of ours to allocate or throw.
MHD_Result answer_internal_error(MHD_Connection* connection) noexcept {
  static constexpr char BODY[] = "Internal server error";
  MHD_Response* out =
      MHD_create_response_from_buffer(sizeof BODY - 1, const_cast<char*>(BODY), MHD_RESPMEM_PERSISTENT);
  if (out == nullptr) return MHD_NO;
  MHD_add_response_header(out, "Content-Type", TEXT_PLAIN_UTF8.data());
  const MHD_Result queued = MHD_queue_response(connection, 500, out);
  MHD_destroy_response(out);
  return queued;
}

// Every callback the library is given enters through the guard: an exception
// must not cross the library's C frames.
MHD_Result guarded_on_request(void* cls, MHD_Connection* connection, const char* url, const char* method,
                              const char* version, const char* upload_data, size_t* upload_data_size,
                              void** request_context) noexcept {
  return call_guarded(
      "HTTP request",
      [&] { return on_request(cls, connection, url, method, version, upload_data, upload_data_size, request_context); },
      [&] { return answer_internal_error(connection); });
}

void guarded_on_connection(void* cls, MHD_Connection* connection, void** socket_context,
                           MHD_ConnectionNotificationCode code) noexcept {
  call_guarded("HTTP connection notice", [&] { on_connection(cls, connection, socket_context, code); }, [] {});
}

void guarded_on_request_done(void* cls, MHD_Connection* connection, void** request_context,
                             MHD_RequestTerminationCode code) noexcept {
  call_guarded("HTTP request end", [&] { on_request_done(cls, connection, request_context, code); }, [] {});
}

// Without a context the request is refused and its connection closed.
void* guarded_on_request_line(void* cls, const char* uri, MHD_Connection* connection) noexcept {
  return call_guarded("HTTP request line", [&] { return on_request_line(cls, uri, connection); },
                      []() -> void* { return nullptr; });
}

MHD_Daemon* start_library(HttpServer* server, NativeSocket listen_fd, unsigned max_connections) {
  return MHD_start_daemon(
      MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_USE_ITC, 0,
      &on_newcomer, server, &guarded_on_request, server,
      MHD_OPTION_LISTEN_SOCKET, listen_fd,
      // Above what the watch lets in, so the library's count never refuses anyone.
      MHD_OPTION_CONNECTION_LIMIT, max_connections + CUT_CONNECTION_ROOM + WAKE_UP_CONNECTION_ROOM,
      MHD_OPTION_CONNECTION_TIMEOUT, IDLE_TIMEOUT_SECONDS,
      MHD_OPTION_NOTIFY_CONNECTION, &guarded_on_connection, server,
      MHD_OPTION_NOTIFY_COMPLETED, &guarded_on_request_done, server,
      MHD_OPTION_URI_LOG_CALLBACK, &guarded_on_request_line, nullptr,
      MHD_OPTION_END);
}

void write_stderr_line(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void HttpServerCloser::operator()(HttpServer* server) const {
  if (server == nullptr) return;
  // Stopping the library also closes the listening socket it was given.
  // No wake-up connection may be added to a library being stopped.
  server->heads.stop_waking();
  if (MHD_Daemon* daemon = server->daemon.load(); daemon != nullptr) MHD_stop_daemon(daemon);
  delete server;
}

Result<NativeSocket> bind_listener(uint16_t port) { return platform::listen_tcp_any_ipv4(port); }

unsigned connection_limit(uint64_t open_file_limit) {
  const uint64_t kept = RESERVED_DESCRIPTORS + CUT_CONNECTION_ROOM + WAKE_UP_CONNECTION_ROOM;
  if (open_file_limit <= kept + DESCRIPTORS_PER_CONNECTION) return 1;
  const uint64_t fitting = (open_file_limit - kept) / DESCRIPTORS_PER_CONNECTION;
  return fitting < MAX_CONNECTIONS ? static_cast<unsigned>(fitting) : MAX_CONNECTIONS;
}

HttpServerHandle start_http_server(AppStatePtr state, const LogLine& log, std::chrono::milliseconds head_deadline,
                                   uint64_t held_answer_bytes) {
#ifndef _WIN32
  // A client that goes away in the middle of a sendfile must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
#endif
  // A file that shrinks while it streams ends its transfer and closes the connection.
  platform::end_file_transfers_at_end_of_file();
  // Out of descriptors, files that exist would answer 404 and the listener would spin.
  const unsigned max_connections = connection_limit(platform::raise_open_file_limit());

  HttpServerHandle server(new HttpServer(std::move(state), head_deadline, max_connections, held_answer_bytes));
  auto try_port = [&](uint16_t port) -> Result<Unit> {
    Result<NativeSocket> fd = bind_listener(port);
    if (!fd) return error(fd.error());
    const uint16_t bound = platform::socket_local_port(fd.value());
    server->daemon = start_library(server.get(), fd.value(), max_connections);
    // When the library refuses to start it may or may not have closed the socket;
    // leaving it open is the lesser harm than closing a descriptor twice.
    if (server->daemon.load() == nullptr) return error("the HTTP library could not start");
    server->port = bound;
    return Unit{};
  };

  bool listening = false;
  for (uint16_t port : CANDIDATE_PORTS) {
    Result<Unit> attempt = try_port(port);
    if (attempt) {
      listening = true;
      break;
    }
    log("http port " + std::to_string(port) + " unavailable: " + attempt.error());
  }
  if (!listening && !try_port(0)) {
    log("http bind failed on every candidate port and the OS-assigned fallback");
    return nullptr;
  }
  server->state->http_port.store(server->port, std::memory_order_relaxed);
  log("Tessvane HTTP server listening on port " + std::to_string(server->port));
  return server;
}

uint16_t server_port(const HttpServer& server) { return server.port; }

void serve_http(AppStatePtr state) {
  // The body of a thread of its own: nothing may leave it.
  call_guarded(
      "HTTP server",
      [&] {
        HttpServerHandle server = start_http_server(std::move(state), write_stderr_line);
        if (!server) return;
        // The library accepts and answers on its own threads; it reports no queue
        // error, so this thread keeps the server for the life of the process.
        for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
      },
      [] {});
}

}  // namespace tv
