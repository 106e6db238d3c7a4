#pragma once
// The total time a client has to send a request: its head and any body. The
// library's idle time-out starts again with every byte, so a client that
// trickles its request one byte at a time would hold its connection for
// ever; a few such hosts would hold every connection slot. The watch also
// decides, with its own counts alone, whether a newcomer is taken in: within
// the per-address share, and at the connection limit only by cutting a
// connection of the address that holds the most (see slot_choice.h). And it
// bounds the bytes of the answer texts connections hold: past the bound, the
// connections that hold the older texts are cut.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>

#include "platform/socket.h"

namespace tv {

// One connection's clock, owned by the connection and known to the watch
// from track() until forget().
struct HeadClock {
  NativeSocket socket = NO_SOCKET;
  std::string address;  // the client's address bytes; set before track()
  void* owner = nullptr;  // the library's connection, handed to the cut hook
  int64_t opened_ms = 0;
  // Steady-clock milliseconds; 0 while no request is awaited or arriving.
  std::atomic<int64_t> due_ms{0};
  // Shut down by the watch, waiting for the library to close it.
  std::atomic<bool> cut{false};
  // Under the watch's lock: since when the answer has waited for the client to read; 0 when not.
  int64_t unread_since_ms = 0;
  // Under the watch's lock: the shared text being sent, and since when.
  std::weak_ptr<const std::string> answer;
  int64_t answer_since_ms = 0;
};

struct WatchLimits {
  unsigned connections = 0;  // open and not cut, at once
  unsigned per_address = 0;  // of those, from one client address
  unsigned cut_room = 0;     // cut connections the library may still hold beyond `connections`
  // Bytes of the distinct answer texts that open connections hold (0: no bound).
  uint64_t answer_bytes = 0;
};

// A thread that shuts down the socket of every connection whose request is
// overdue; the library then sees the connection end and closes it.
class HeadWatch {
 public:
  // Called under the watch's lock right after a cut, while the clock's owner is alive.
  using CutHook = std::function<void(HeadClock&)>;
  // Called outside the lock, at once after cuts and then once a second while
  // cut connections remain: for libraries whose threads a shutdown does not wake.
  using WakeHook = std::function<void()>;

  HeadWatch(std::chrono::milliseconds deadline, WatchLimits limits, CutHook on_cut = {}, WakeHook wake = {});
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
  // The shared text the connection's answer is sent from; null once it has gone.
  void hold_answer(HeadClock& clock, std::shared_ptr<const std::string> text);

  // Asked before a newcomer from `address` is taken in: true when it may come
  // in, room made if need be by cutting a connection (slot_choice.h).
  bool make_room(const std::string& address);

  // No wake hook is called after this returns (before the library stops).
  void stop_waking();

 private:
  void run();
  // Under the lock; false when the connection's request changed meanwhile.
  bool cut(HeadClock& clock, int64_t due);
  // Under the lock: notes whether a whole request's answer waits for its client.
  void note_unread(HeadClock& clock, int64_t now) const;
  // Under the lock: past the bound, cuts the connections that hold the texts
  // given out longest ago; the latest text is always kept.
  void bound_answers();

  const std::chrono::milliseconds deadline_;
  const WatchLimits limits_;
  const CutHook on_cut_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool cut_since_wake_ = false;
  std::unordered_set<HeadClock*> clocks_;
  size_t cut_count_ = 0;  // clocks in clocks_ that are cut
  std::mutex wake_hook_mutex_;  // held while the wake hook runs
  WakeHook wake_hook_;
  std::thread thread_;
};

}  // namespace tv
