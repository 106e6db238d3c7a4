#pragma once
// The total time a client has to send a request: its head and any body. The
// library's idle time-out starts again with every byte, so a client that
// trickles its request one byte at a time would hold its connection for
// ever; a few such hosts would hold every connection slot. The watch also
// makes room for a newcomer at the connection limit by cutting the connection
// that has waited longest for an incomplete request.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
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
  // Steady-clock milliseconds; 0 while no request is awaited or arriving.
  std::atomic<int64_t> due_ms{0};
  // Shut down by the watch, waiting for the library to close it (under the watch's lock).
  bool cut = false;
};

// A thread that shuts down the socket of every connection whose request is
// overdue; the library then sees the connection end and closes it.
class HeadWatch {
 public:
  // `limit`: how many connections may be open and not cut at once.
  HeadWatch(std::chrono::milliseconds deadline, unsigned limit);
  HeadWatch(const HeadWatch&) = delete;
  HeadWatch& operator=(const HeadWatch&) = delete;
  ~HeadWatch();

  std::chrono::milliseconds deadline() const { return deadline_; }

  // A new connection: its first request is due a deadline from now.
  void track(HeadClock& clock, NativeSocket socket);
  // Called before the socket is closed; the watch never touches it again.
  void forget(HeadClock& clock);
  // The answer before it has gone: the next request is due a deadline from now.
  void await_head(HeadClock& clock) const;
  // The request is whole, body and all; its answer keeps the idle time-out only.
  static void request_whole(HeadClock& clock);

  // Asked before a newcomer is taken in: true when there is room for it, made
  // if need be by cutting the connection that has waited longest for an
  // incomplete request. False when every request in the server is whole.
  bool make_room();

 private:
  void run();
  // Under the lock; false when the connection's request became whole meanwhile.
  bool cut(HeadClock& clock, int64_t due);

  const std::chrono::milliseconds deadline_;
  const unsigned connection_limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::unordered_set<HeadClock*> clocks_;
  size_t cut_count_ = 0;  // clocks in clocks_ that are cut
  std::thread thread_;
};

}  // namespace tv
