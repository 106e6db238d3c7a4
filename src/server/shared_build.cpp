#include "server/shared_build.h"

#include <utility>

namespace tv {

SharedText SharedBuild::get(const std::function<std::string()>& build) {
  std::unique_lock lock(mutex_);
  // A build already running may have read the disk before this call began.
  const uint64_t needed = started_ + 1;
  if (finished_ < needed && running_) {
    ++waiting_;
    done_.wait(lock, [&] { return finished_ >= needed || !running_; });
    --waiting_;
    if (finished_ >= needed) {
      SharedText text = result_;
      const std::exception_ptr failure = failure_;
      if (waiting_ == 0) result_.reset();
      if (failure) std::rethrow_exception(failure);
      return text;
    }
  }
  // No build runs and none began since this call did: this caller makes it.
  running_ = true;
  ++started_;
  lock.unlock();
  SharedText text;
  std::exception_ptr failure;
  try {
    text = keep(build());
  } catch (...) {
    failure = std::current_exception();
  }
  lock.lock();
  running_ = false;
  finished_ = started_;
  result_ = waiting_ > 0 ? text : nullptr;
  failure_ = failure;
  lock.unlock();
  done_.notify_all();
  if (failure) std::rethrow_exception(failure);
  return text;
}

// Under no lock but the build's own turn: only one caller at a time is here.
SharedText SharedBuild::keep(std::string&& text) {
  if (SharedText previous = previous_.lock(); previous && *previous == text) return previous;
  auto kept = std::make_shared<const std::string>(std::move(text));
  previous_ = kept;
  return kept;
}

}  // namespace tv
