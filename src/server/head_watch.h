#pragma once
// The total time a client has to send a request head. The library's idle
// time-out starts again with every byte, so a client that trickles its head
// one byte at a time would hold its connection for ever; a few such hosts
// would hold every connection slot.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <unordered_set>

#include "platform/socket.h"

namespace tv {

// One connection's clock, owned by the connection and known to the watch
// from track() until forget().
struct HeadClock {
  NativeSocket socket = NO_SOCKET;
  std::atomic<int64_t> due_ms{0};  // steady-clock milliseconds; 0 while no head is awaited
};

// A thread that shuts down the socket of every connection whose head is
// overdue; the library then sees the connection end and closes it.
class HeadWatch {
 public:
  explicit HeadWatch(std::chrono::milliseconds deadline);
  HeadWatch(const HeadWatch&) = delete;
  HeadWatch& operator=(const HeadWatch&) = delete;
  ~HeadWatch();

  std::chrono::milliseconds deadline() const { return deadline_; }

  // A new connection: its first head is due a deadline from now.
  void track(HeadClock& clock, NativeSocket socket);
  // Called before the socket is closed; the watch never touches it again.
  void forget(HeadClock& clock);
  // The answer before it has gone: the next head is due a deadline from now.
  void await_head(HeadClock& clock) const;
  // The head is whole; the body and the answer keep the idle time-out only.
  static void head_done(HeadClock& clock);

 private:
  void run();

  const std::chrono::milliseconds deadline_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::unordered_set<HeadClock*> clocks_;
  std::thread thread_;
};

}  // namespace tv
