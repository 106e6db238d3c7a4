#include "server/head_watch.h"

namespace tv {

namespace {

// How late past its deadline a connection may be cut.
constexpr std::chrono::milliseconds TICK{250};

int64_t steady_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

HeadWatch::HeadWatch(std::chrono::milliseconds deadline) : deadline_(deadline), thread_([this] { run(); }) {}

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
  clocks_.erase(&clock);
}

void HeadWatch::await_head(HeadClock& clock) const {
  clock.due_ms.store(steady_now_ms() + deadline_.count(), std::memory_order_relaxed);
}

void HeadWatch::head_done(HeadClock& clock) { clock.due_ms.store(0, std::memory_order_relaxed); }

void HeadWatch::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    const int64_t now = steady_now_ms();
    // Under the lock: a clock in the set belongs to a connection whose socket is still open.
    for (HeadClock* clock : clocks_) {
      int64_t due = clock->due_ms.load(std::memory_order_relaxed);
      if (due != 0 && due <= now && clock->due_ms.compare_exchange_strong(due, 0, std::memory_order_relaxed))
        platform::shutdown_socket(clock->socket);
    }
    wake_.wait_for(lock, TICK);
  }
}

}  // namespace tv
