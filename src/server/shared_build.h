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

namespace tv {

using SharedText = std::shared_ptr<const std::string>;

class SharedBuild {
 public:
  // An answer from a build that began after this call did, so it is as fresh
  // as one made for this caller alone. A caller that finds no build running
  // makes it on its own thread; callers that arrive meanwhile wait for it to
  // end and share the next one. A build whose text equals the last one still
  // held hands out that buffer again. What the build throws, every caller
  // that waited for it throws.
  SharedText get(const std::function<std::string()>& build);

 private:
  SharedText keep(std::string&& text);

  std::mutex mutex_;
  std::condition_variable done_;
  uint64_t started_ = 0;
  uint64_t finished_ = 0;
  bool running_ = false;
  unsigned waiting_ = 0;
  // Held only until every caller waiting for it has taken it.
  SharedText result_;
  std::exception_ptr failure_;
  std::weak_ptr<const std::string> previous_;
};

}  // namespace tv
