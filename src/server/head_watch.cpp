#include "server/head_watch.h"

#include <algorithm>

namespace tv {

namespace {

int64_t steady_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

HeadWatch::HeadWatch(std::chrono::milliseconds deadline, unsigned limit)
    : deadline_(deadline), connection_limit_(limit), thread_([this] { run(); }) {}

HeadWatch::~HeadWatch() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void HeadWatch::track(HeadClock& clock, NativeSocket socket) {
  clock.socket = socket;
  await_head(clock);
  std::lock_guard lock(mutex_);
  clocks_.insert(&clock);
}

void HeadWatch::forget(HeadClock& clock) {
  std::lock_guard lock(mutex_);
  if (clocks_.erase(&clock) != 0 && clock.cut) --cut_count_;
}

void HeadWatch::await_head(HeadClock& clock) const {
  clock.due_ms.store(steady_now_ms() + deadline_.count(), std::memory_order_relaxed);
}

void HeadWatch::request_whole(HeadClock& clock) { clock.due_ms.store(0, std::memory_order_relaxed); }

bool HeadWatch::cut(HeadClock& clock, int64_t due) {
  // The connection's own thread may stop the clock at this moment; then it keeps its place.
  if (!clock.due_ms.compare_exchange_strong(due, 0, std::memory_order_relaxed)) return false;
  platform::shutdown_socket(clock.socket);
  if (!clock.cut) {
    clock.cut = true;
    ++cut_count_;
  }
  return true;
}

bool HeadWatch::make_room() {
  std::lock_guard lock(mutex_);
  // A cut connection is on its way out: the library holds its socket a little
  // longer (its limit leaves room for that), but it no longer counts here.
  while (clocks_.size() - cut_count_ >= connection_limit_) {
    HeadClock* oldest = nullptr;
    int64_t oldest_due = 0;
    for (HeadClock* clock : clocks_) {
      const int64_t due = clock->due_ms.load(std::memory_order_relaxed);
      if (due != 0 && !clock->cut && (oldest == nullptr || due < oldest_due)) {
        oldest = clock;
        oldest_due = due;
      }
    }
    // Every request in the server is whole: the newcomer is turned away.
    if (oldest == nullptr) return false;
    cut(*oldest, oldest_due);
  }
  return true;
}

void HeadWatch::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const int64_t now = steady_now_ms();
    // A clock set from now on is due a whole deadline later, so the watch
    // sleeps until the earliest clock it sees: once a deadline when idle.
    int64_t next = now + deadline_.count();
    // Under the lock: a clock in the set belongs to a connection whose socket is still open.
    for (HeadClock* clock : clocks_) {
      const int64_t due = clock->due_ms.load(std::memory_order_relaxed);
      if (due == 0) continue;
      if (due > now) {
        next = std::min(next, due);
      } else {
        cut(*clock, due);
      }
    }
    wake_.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::milliseconds(next)));
  }
}

}  // namespace tv
