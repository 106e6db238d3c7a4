#pragma once
// A plain TCP client that sends exact request bytes and reads one answer.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/socket.h"

namespace tv::test {

struct RawResponse {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
  std::string body;
  // The value of the first header of that name (ASCII case ignored).
  std::optional<std::string> header(std::string_view name) const;
  size_t count(std::string_view name) const;
};

class RawConnection {
 public:
  explicit RawConnection(uint16_t port);
  // From a given loopback address (such as 127.0.0.2), so one machine can play several clients;
  // a receive buffer of `receive_buffer` bytes when not 0, so an unread answer waits at the server.
  RawConnection(uint16_t port, const char* from_address, int receive_buffer = 0);
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;
  ~RawConnection();

  bool connected() const { return fd_ != NO_SOCKET; }
  void send(std::string_view bytes);
  // Reads the status line, the headers and (unless `head`) a body of Content-Length bytes.
  // Status 0 when the connection closed or timed out first.
  RawResponse read_response(bool head = false);
  // At most `max` bytes: what is buffered, else one read; empty once the connection has ended.
  std::string read_some(size_t max);
  // True when the server has closed or reset the connection within the wait.
  bool closed_by_peer(int wait_ms);
  NativeSocket fd() const { return fd_; }

 private:
  bool fill();
  NativeSocket fd_ = NO_SOCKET;
  std::string buffer_;
};

// One request "METHOD target HTTP/1.1" with Host and the extra header lines, on a new connection.
RawResponse raw_request(uint16_t port, std::string_view target,
                        const std::vector<std::string>& extra_headers = {},
                        std::string_view method = "GET");

}  // namespace tv::test
