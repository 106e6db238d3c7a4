#include "server/head_watch.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "server/slot_choice.h"

namespace tv {

namespace {

// How often answers are looked at for a client that does not read, and how
// often cut connections that remain are woken again.
constexpr int64_t LOOK_EVERY_MS = 1000;

int64_t steady_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

HeadWatch::HeadWatch(std::chrono::milliseconds deadline, WatchLimits limits, CutHook on_cut, WakeHook wake)
    : deadline_(deadline),
      limits_(limits),
      on_cut_(std::move(on_cut)),
      wake_hook_(std::move(wake)),
      thread_([this] { run(); }) {}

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
  clock.opened_ms = steady_now_ms();
  await_head(clock);
  std::lock_guard lock(mutex_);
  clocks_.insert(&clock);
}

void HeadWatch::forget(HeadClock& clock) {
  std::lock_guard lock(mutex_);
  if (clocks_.erase(&clock) != 0 && clock.cut.load()) --cut_count_;
}

void HeadWatch::await_head(HeadClock& clock) const {
  clock.due_ms.store(steady_now_ms() + deadline_.count(), std::memory_order_relaxed);
}

void HeadWatch::request_whole(HeadClock& clock) { clock.due_ms.store(0, std::memory_order_relaxed); }

void HeadWatch::hold_answer(HeadClock& clock, std::shared_ptr<const std::string> text) {
  const int64_t now = steady_now_ms();
  const bool counted = text != nullptr;
  {
    std::lock_guard lock(mutex_);
    clock.answer = std::move(text);
    clock.answer_since_ms = counted ? now : 0;
  }
  // A watch asleep until a deadline looks at the texts within a second.
  if (counted) wake_.notify_one();
}

void HeadWatch::bound_answers() {
  if (limits_.answer_bytes == 0) return;
  struct Held {
    std::shared_ptr<const std::string> text;  // alive while counted
    int64_t latest_ms = 0;
    std::vector<HeadClock*> holders;
  };
  std::unordered_map<const std::string*, Held> held;
  uint64_t total = 0;
  for (HeadClock* clock : clocks_) {
    if (clock->cut.load()) continue;
    std::shared_ptr<const std::string> text = clock->answer.lock();
    if (!text) continue;
    Held& entry = held[text.get()];
    if (!entry.text) total += text->size();
    entry.text = std::move(text);
    entry.latest_ms = std::max(entry.latest_ms, clock->answer_since_ms);
    entry.holders.push_back(clock);
  }
  if (total <= limits_.answer_bytes) return;
  std::vector<Held*> newest_first;
  for (auto& [text, entry] : held) newest_first.push_back(&entry);
  std::sort(newest_first.begin(), newest_first.end(),
            [](const Held* a, const Held* b) { return a->latest_ms > b->latest_ms; });
  uint64_t kept = 0;
  for (const Held* entry : newest_first) {
    const uint64_t bytes = entry->text->size();
    if (kept == 0 || kept + bytes <= limits_.answer_bytes) {
      kept += bytes;
      continue;
    }
    // Their answers are whole requests: nothing else changes the clock from 0.
    for (HeadClock* clock : entry->holders) cut(*clock, 0);
  }
}

void HeadWatch::stop_waking() {
  std::lock_guard lock(wake_hook_mutex_);
  wake_hook_ = nullptr;
}

bool HeadWatch::cut(HeadClock& clock, int64_t due) {
  // The connection's own thread may change the clock at this moment; then it keeps its place.
  if (!clock.due_ms.compare_exchange_strong(due, 0, std::memory_order_relaxed)) return false;
  if (clock.cut.exchange(true)) return true;
  ++cut_count_;
  platform::shutdown_socket(clock.socket);
  if (on_cut_) on_cut_(clock);
  cut_since_wake_ = true;
  return true;
}

void HeadWatch::note_unread(HeadClock& clock, int64_t now) const {
  if (!platform::send_buffer_full(clock.socket)) {
    clock.unread_since_ms = 0;
  } else if (clock.unread_since_ms == 0) {
    clock.unread_since_ms = now;
  }
}

bool HeadWatch::make_room(const std::string& address) {
  bool room = true;
  bool made = false;
  {
    std::lock_guard lock(mutex_);
    // Cut connections still open hold descriptors and threads: they count
    // here until they end, so the library's own count is never reached.
    if (clocks_.size() >= size_t{limits_.connections} + limits_.cut_room) return false;
    std::vector<HeadClock*> open;
    std::vector<SlotHolder> holders;
    unsigned from_address = 0;
    for (HeadClock* clock : clocks_) {
      if (clock->cut.load()) continue;
      open.push_back(clock);
      holders.push_back(SlotHolder{&clock->address, clock->due_ms.load(std::memory_order_relaxed),
                                   clock->unread_since_ms, clock->opened_ms});
      if (clock->address == address) ++from_address;
    }
    if (from_address >= limits_.per_address) return false;
    // A clock that changes between the look and the cut is looked at again.
    for (size_t tries = 0; open.size() >= limits_.connections;) {
      const long chosen = choose_slot_to_free(holders, address);
      if (chosen < 0 || ++tries > 4 * (open.size() + 1)) {
        room = false;
        break;
      }
      const auto index = static_cast<size_t>(chosen);
      if (cut(*open[index], holders[index].due_ms)) {
        made = true;
        open.erase(open.begin() + chosen);
        holders.erase(holders.begin() + chosen);
      } else {
        holders[index].due_ms = open[index]->due_ms.load(std::memory_order_relaxed);
      }
    }
  }
  // The watch wakes the cut connections' threads where a shutdown does not.
  if (made) wake_.notify_one();
  return room;
}

void HeadWatch::run() {
  std::unique_lock lock(mutex_);
  int64_t last_wake = 0;
  int64_t last_look = 0;
  while (!stopping_) {
    const int64_t now = steady_now_ms();
    const bool look = now - last_look >= LOOK_EVERY_MS;
    if (look) last_look = now;
    // A clock set from now on is due a whole deadline later, so the watch
    // sleeps until the earliest clock it sees: once a deadline when idle.
    int64_t next = now + deadline_.count();
    // Under the lock: a clock in the set belongs to a connection whose socket is still open.
    for (HeadClock* clock : clocks_) {
      if (clock->cut.load()) continue;
      const int64_t due = clock->due_ms.load(std::memory_order_relaxed);
      if (due == 0) {
        if (look) note_unread(*clock, now);
        next = std::min(next, last_look + LOOK_EVERY_MS);
      } else if (due > now) {
        next = std::min(next, due);
      } else {
        cut(*clock, due);
      }
    }
    if (look) bound_answers();
    if (cut_count_ > 0 && (cut_since_wake_ || now - last_wake >= LOOK_EVERY_MS)) {
      cut_since_wake_ = false;
      last_wake = now;
      lock.unlock();
      {
        std::lock_guard hook(wake_hook_mutex_);
        if (wake_hook_) wake_hook_();
      }
      lock.lock();
      continue;
    }
    if (cut_count_ > 0) next = std::min(next, last_wake + LOOK_EVERY_MS);
    wake_.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::milliseconds(next)));
  }
}

}  // namespace tv
