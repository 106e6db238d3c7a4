#pragma once
// One build of an answer at a time, shared by every request that arrived
// before it began. A catalogue of a large share is megabytes and takes a walk
// to make: a crowd asking at once gets one walk and one buffer, not one each,
// and an unread answer holds a reference, not a copy.
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tv {

using SharedText = std::shared_ptr<const std::string>;

class SharedBuild {
 public:
  // Builds run on a thread of their own: the allocator keeps what a build
  // freed for the thread that made it, so builds on a new request thread
  // each would leave tens of megabytes behind on every one.
  SharedBuild();
  SharedBuild(const SharedBuild&) = delete;
  SharedBuild& operator=(const SharedBuild&) = delete;
  // No call of get() may be under way.
  ~SharedBuild();

  // An answer from a build that began after this call did, so it is as fresh
  // as one made for this caller alone; callers that arrive while a build runs
  // share the next one. `build` runs on the build thread while this call
  // waits. A build whose text equals the last one still held hands out that
  // buffer again. What the build throws, every caller that waited for it throws.
  SharedText get(const std::function<std::string()>& build);

 private:
  void run();
  SharedText keep(std::string&& text);

  std::mutex mutex_;
  std::condition_variable wanted_;
  std::condition_variable done_;
  uint64_t started_ = 0;
  uint64_t finished_ = 0;
  uint64_t asked_ = 0;  // the latest build a caller waits for
  std::function<std::string()> build_;  // of a caller waiting for build asked_
  unsigned waiting_ = 0;
  bool stopping_ = false;
  // Held only until every caller waiting for it has taken it.
  SharedText result_;
  std::exception_ptr failure_;
  std::weak_ptr<const std::string> previous_;  // used by the build thread only
  std::thread thread_;
};

}  // namespace tv
