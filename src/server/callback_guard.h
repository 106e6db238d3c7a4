#pragma once
// The last stop for exceptions at the edge of code called from C (the HTTP
// library's callbacks, thread bodies): an exception crossing a C frame or
// leaving a thread ends the whole program.
#include <exception>
#include <string_view>

namespace tv {

// Writes one line on standard error: `where`, then what was thrown (`what`
// is null when it was no std::exception). Bytes that are not printable ASCII
// are written as "?", since the text may carry a client's bytes.
void report_escaped_exception(std::string_view where, const char* what) noexcept;

// Runs `body`; should an exception escape it, reports it and returns
// `on_failure()` instead. `on_failure` must not throw.
template <class Body, class OnFailure>
auto call_guarded(std::string_view where, Body&& body, OnFailure&& on_failure) noexcept -> decltype(body()) {
  try {
    return body();
  } catch (const std::exception& e) {
    report_escaped_exception(where, e.what());
  } catch (...) {
    report_escaped_exception(where, nullptr);
  }
  return on_failure();
}

}  // namespace tv
