#pragma once
// A bounded first-in first-out channel with one sending and one receiving
// side. Dropping the sender ends the stream once the queue is drained;
// dropping the receiver makes every send fail at once.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tv {

template <class T>
class FrameChannel {
 public:
  explicit FrameChannel(size_t capacity) : capacity_(capacity) {}

  // Blocks while the queue is full; false when the receiver has gone.
  bool send(T item) {
    std::unique_lock lock(mutex_);
    not_full_.wait(lock, [&] { return !receiver_alive_ || items_.size() < capacity_; });
    if (!receiver_alive_) return false;
    items_.push_back(std::move(item));
    not_empty_.notify_one();
    return true;
  }

  // Blocks while the queue is empty; nothing once the sender has gone and
  // the queue is drained.
  std::optional<T> receive() {
    std::unique_lock lock(mutex_);
    not_empty_.wait(lock, [&] { return !sender_alive_ || !items_.empty(); });
    if (items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    not_full_.notify_one();
    return item;
  }

  void close_sender() {
    std::lock_guard lock(mutex_);
    sender_alive_ = false;
    not_empty_.notify_all();
  }

  void close_receiver() {
    std::deque<T> dropped;
    {
      std::lock_guard lock(mutex_);
      receiver_alive_ = false;
      dropped.swap(items_);
      not_full_.notify_all();
    }
  }

 private:
  size_t capacity_;
  std::mutex mutex_;
  std::condition_variable not_full_, not_empty_;
  std::deque<T> items_;
  bool sender_alive_ = true;
  bool receiver_alive_ = true;
};

// The owning handles; each closes its side when destroyed or reset.
template <class T>
class FrameSender {
 public:
  FrameSender() = default;
  explicit FrameSender(std::shared_ptr<FrameChannel<T>> ch) : ch_(std::move(ch)) {}
  FrameSender(FrameSender&&) noexcept = default;
  FrameSender& operator=(FrameSender&& other) noexcept {
    reset();
    ch_ = std::move(other.ch_);
    return *this;
  }
  ~FrameSender() { reset(); }
  bool send(T item) { return ch_ && ch_->send(std::move(item)); }
  void reset() {
    if (ch_) ch_->close_sender();
    ch_.reset();
  }

 private:
  std::shared_ptr<FrameChannel<T>> ch_;
};

template <class T>
class FrameReceiver {
 public:
  FrameReceiver() = default;
  explicit FrameReceiver(std::shared_ptr<FrameChannel<T>> ch) : ch_(std::move(ch)) {}
  FrameReceiver(FrameReceiver&&) noexcept = default;
  FrameReceiver& operator=(FrameReceiver&& other) noexcept {
    reset();
    ch_ = std::move(other.ch_);
    return *this;
  }
  ~FrameReceiver() { reset(); }
  std::optional<T> receive() { return ch_ ? ch_->receive() : std::nullopt; }
  void reset() {
    if (ch_) ch_->close_receiver();
    ch_.reset();
  }

 private:
  std::shared_ptr<FrameChannel<T>> ch_;
};

template <class T>
std::pair<FrameSender<T>, FrameReceiver<T>> make_frame_channel(size_t capacity) {
  auto ch = std::make_shared<FrameChannel<T>>(capacity);
  return {FrameSender<T>(ch), FrameReceiver<T>(ch)};
}

inline constexpr size_t FRAME_QUEUE_CAPACITY = 4;

}  // namespace tv
