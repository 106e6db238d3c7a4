#include "server/shared_build.h"

#include <utility>

#include "server/callback_guard.h"

namespace tv {

SharedBuild::SharedBuild() : thread_([this] { run(); }) {}

SharedBuild::~SharedBuild() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wanted_.notify_one();
  thread_.join();
}

SharedText SharedBuild::get(const std::function<std::string()>& build) {
  std::unique_lock lock(mutex_);
  // A build already running may have read the disk before this call began.
  const uint64_t needed = started_ + 1;
  if (asked_ < needed) {
    build_ = build;
    asked_ = needed;
    wanted_.notify_one();
  }
  ++waiting_;
  done_.wait(lock, [&] { return finished_ >= needed; });
  --waiting_;
  SharedText text = result_;
  const std::exception_ptr failure = failure_;
  if (waiting_ == 0) result_.reset();
  if (failure) std::rethrow_exception(failure);
  return text;
}

void SharedBuild::run() {
  call_guarded(
      "answer build",
      [&] {
        std::unique_lock lock(mutex_);
        for (;;) {
          wanted_.wait(lock, [&] { return stopping_ || asked_ > started_; });
          if (stopping_) return;
          ++started_;
          // The caller that gave it waits for this build, so what it refers to lives.
          const std::function<std::string()> build = std::move(build_);
          build_ = nullptr;
          lock.unlock();
          SharedText text;
          std::exception_ptr failure;
          try {
            text = keep(build());
          } catch (...) {
            failure = std::current_exception();
          }
          lock.lock();
          finished_ = started_;
          result_ = std::move(text);
          failure_ = failure;
          done_.notify_all();
        }
      },
      [] {});
}

SharedText SharedBuild::keep(std::string&& text) {
  if (SharedText previous = previous_.lock(); previous && *previous == text) return previous;
  auto kept = std::make_shared<const std::string>(std::move(text));
  previous_ = kept;
  return kept;
}

}  // namespace tv
