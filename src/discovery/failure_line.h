#pragma once
// A service that keeps trying to set up its socket says what failed once,
// not on every try, and says so again when it works after all.
#include <iostream>
#include <string>
#include <string_view>

namespace tv {

class FailureLine {
 public:
  // Written to standard error unless it is the line written last.
  void report(const std::string& line) {
    if (line == last_) return;
    last_ = line;
    std::cerr << (line + "\n") << std::flush;
  }
  // Written only when a failure was reported before.
  void recovered(std::string_view line) {
    if (last_.empty()) return;
    last_.clear();
    std::cerr << (std::string(line) + "\n") << std::flush;
  }

 private:
  std::string last_;
};

}  // namespace tv
