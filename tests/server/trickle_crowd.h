#pragma once
// Hosts that try to hold every connection slot of a server: many connections
// from several loopback addresses, each sending a request that never ends one
// byte at a time, or a whole request whose answer it reads slowly or never,
// and each reconnecting as soon as it sees the server cut it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.h"

namespace tv::test {

struct CrowdMember {
  std::string from;      // local address, such as 127.0.0.2
  std::string opening;   // sent at once on every new connection
  char trickle = 'a';    // then one byte per round, for ever
  bool trickles = true;  // false: the opening is a whole request, and its answer is read as below
  size_t read_per_round = 0;  // bytes of the answer read each round; 0: never read
  int receive_buffer = 0;     // the socket's receive buffer in bytes; 0: the system's
  unsigned renew_rounds = 0;  // a connection is closed and opened again after this many rounds; 0: never
};

// `addresses` members from 127.0.0.2 on, each trickling one kind of unending
// request in turn: a head, a body of a given length, a chunked body.
std::vector<CrowdMember> mixed_crowd(unsigned addresses);

// `addresses` members from 127.0.0.2 on, each asking `target` whole and then
// reading `read_per_round` bytes of its answer a round (0: never) through a
// receive buffer of 1 KiB, and renewing each connection after `renew_rounds`.
std::vector<CrowdMember> reader_crowd(unsigned addresses, const std::string& target, size_t read_per_round,
                                      unsigned renew_rounds);

class TrickleCrowd {
 public:
  // Opens every connection (`members` x `per_member`), then keeps them
  // trickling on a thread of its own until destroyed.
  TrickleCrowd(uint16_t port, std::vector<CrowdMember> members, unsigned per_member,
               std::chrono::milliseconds byte_every);
  TrickleCrowd(const TrickleCrowd&) = delete;
  TrickleCrowd& operator=(const TrickleCrowd&) = delete;
  ~TrickleCrowd();

  // True once every connection has been opened the first time.
  bool started() const { return started_.load(); }
  // How many connections the server has cut so far (each came back at once).
  uint64_t cuts() const { return cuts_.load(); }
  // How many reconnections failed (the connection stays closed until the next round).
  uint64_t failed_connects() const { return failed_.load(); }

 private:
  struct Link {
    const CrowdMember* member;
    NativeSocket socket = NO_SOCKET;
    unsigned rounds = 0;  // since it was opened
  };
  void run();
  void open(Link& link);
  void reopen(Link& link);
  // One round for a member that asked a whole request: read its share, renew.
  void read_round(Link& link);

  const uint16_t port_;
  const std::vector<CrowdMember> members_;
  const unsigned per_member_;
  const std::chrono::milliseconds byte_every_;
  std::vector<Link> links_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> started_{false};
  std::atomic<uint64_t> cuts_{0};
  std::atomic<uint64_t> failed_{0};
  std::thread thread_;
};

struct Answered {
  std::chrono::milliseconds after{0};  // from the first try to the answer's head
  std::string status_line;
  unsigned tries = 0;
};

// One request on a fresh connection from `from`, its head sent in two
// packets `gap` apart (a lost segment resent), as a real client on a poor
// link does. The status line of its answer, or nothing when the server cut it
// or no answer came within `give_up`.
std::optional<std::string> two_packet_request(uint16_t port, const std::string& first, const std::string& rest,
                                              std::chrono::milliseconds gap, std::chrono::milliseconds give_up,
                                              const char* from = nullptr);

// A client that asks `request` on a fresh connection from `from` (the loopback
// address when null) and asks again at once whenever it is turned away or cut,
// as players do. Nothing when `give_up` passed first.
std::optional<Answered> time_to_answer(uint16_t port, const std::string& request, std::chrono::milliseconds give_up,
                                       const char* from = nullptr);

}  // namespace tv::test
