#pragma once
// The media server's listener and the thread that owns it.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "state/app_state.h"
#include "common/result.h"
#include "platform/socket.h"

namespace tv {

// Tried in this order; the system picks a port when all nine are taken.
inline constexpr std::array<uint16_t, 9> CANDIDATE_PORTS = {8080, 8081, 8082, 8083, 8084,
                                                           8085, 8090, 8095, 8100};

// Bounds that keep a flood or slow clients from exhausting threads and memory.
inline constexpr unsigned MAX_CONNECTIONS = 512;
inline constexpr unsigned IDLE_TIMEOUT_SECONDS = 120;
// A request, head and any body, must be whole this long after its connection
// opened (or after the answer before it on a kept-alive connection), however
// steadily its bytes come; answers keep the idle time-out.
inline constexpr std::chrono::milliseconds HEAD_DEADLINE{30000};
// At the connection limit a newcomer takes the place of a connection of the
// address that holds the most; the library holds a cut connection's socket
// until its thread has seen the cut, so it may hold this many more.
inline constexpr unsigned CUT_CONNECTION_ROOM = 64;
// Connections that only wake the library's threads (Windows), beyond those.
inline constexpr unsigned WAKE_UP_CONNECTION_ROOM = 8;
// One address cannot take every connection; a headset needs only a few.
// A closed connection is counted out only once the library has cleaned it
// up, so a client that uses 64 connections at once (the load tests do)
// would see its next one refused if the share were exactly 64.
inline constexpr unsigned MAX_CONNECTIONS_PER_CLIENT = 128;
// The distinct answer texts (catalogues) that open connections hold at once:
// equal answers share one text, so only answers of a catalogue that changed
// while they waited for their clients add up. Past this, the connections
// holding the texts given out longest ago are cut.
inline constexpr uint64_t HELD_ANSWER_BYTES = 128ull << 20;
// A streaming connection holds two descriptors (its socket and its file), a
// cut one its socket; the rest of the program keeps this many for itself.
inline constexpr uint64_t DESCRIPTORS_PER_CONNECTION = 2;
inline constexpr uint64_t RESERVED_DESCRIPTORS = 128;

// MAX_CONNECTIONS, or fewer when `open_file_limit` descriptors could not hold that many.
unsigned connection_limit(uint64_t open_file_limit);

struct HttpServer;
struct HttpServerCloser {
  void operator()(HttpServer* server) const;
};
// Closing it stops the library and its listener (used by tests; the app never stops it).
using HttpServerHandle = std::unique_ptr<HttpServer, HttpServerCloser>;

using LogLine = std::function<void(std::string_view)>;

// A listening TCP socket on 0.0.0.0:port; the error is the system's text.
Result<NativeSocket> bind_listener(uint16_t port);

// Binds the first free candidate port (else a system-assigned one), stores it
// in http_port, logs the listening line and starts serving every connection on
// its own thread. Null when nothing could be bound. Each line goes to `log`
// without its line feed. Tests give a shorter head deadline and a smaller
// bound for held answers.
HttpServerHandle start_http_server(AppStatePtr state, const LogLine& log,
                                   std::chrono::milliseconds head_deadline = HEAD_DEADLINE,
                                   uint64_t held_answer_bytes = HELD_ANSWER_BYTES);

uint16_t server_port(const HttpServer& server);

// The HTTP server thread's body: writes its lines to standard error and, once
// listening, stays for the life of the process.
void serve_http(AppStatePtr state);

}  // namespace tv
