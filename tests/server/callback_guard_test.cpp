// The guard at the C edges of the server: whatever escapes becomes the
// fallback and one readable line on standard error.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/callback_guard.h"

namespace tv {
namespace {

TEST(CallbackGuard, EscapingExceptionsBecomeTheFallbackAndOneLine) {
  struct Case {
    const char* label;
    std::function<int()> body;
    int result;
    std::string line;  // empty: nothing written
  };
  const std::vector<Case> cases = {
      {"no throw", [] { return 7; }, 7, ""},
      {"std exception", []() -> int { throw std::runtime_error("cannot open"); }, -1,
       "HTTP request: unexpected failure: cannot open\n"},
      // A client's bytes in the message must not reach a terminal as they are.
      {"unprintable bytes", []() -> int { throw std::runtime_error("\xE9\x1B[2J\n"); }, -1,
       "HTTP request: unexpected failure: ??[2J?\n"},
      {"out of memory", []() -> int { throw std::bad_alloc(); }, -1,
       "HTTP request: unexpected failure: std::bad_alloc\n"},
      {"not an exception class", []() -> int { throw 42; }, -1,
       "HTTP request: unexpected failure: unknown exception\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::internal::CaptureStderr();
    const int result = call_guarded("HTTP request", c.body, [] { return -1; });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(result, c.result);
  }
}

TEST(CallbackGuard, BodyWithoutResult) {
  bool fallback_ran = false;
  testing::internal::CaptureStderr();
  call_guarded("HTTP connection notice", [] { throw std::logic_error("broken"); }, [&] { fallback_ran = true; });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "HTTP connection notice: unexpected failure: broken\n");
  EXPECT_TRUE(fallback_ran);
}

}  // namespace
}  // namespace tv
