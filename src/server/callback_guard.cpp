/*
 * Writes an escaped exception's place and message to standard error as one line, byte by byte,
 * then flushes.
 */
#include "server/callback_guard.h"

#include <cstdio>

namespace tv {

namespace {

// No allocation: the exception may be bad_alloc.
void put_printable(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Only 0x20 to 0x7E pass; control bytes and each byte of a multi-byte character become "?".
    std::fputc(byte >= 0x20 && byte < 0x7F ? c : '?', stderr);
  }
}

}  // namespace

void report_escaped_exception(std::string_view where, const char* what) noexcept {
  put_printable(where);
  std::fputs(": unexpected failure: ", stderr);
  put_printable(what != nullptr ? std::string_view(what) : std::string_view("unknown exception"));
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

}  // namespace tv
