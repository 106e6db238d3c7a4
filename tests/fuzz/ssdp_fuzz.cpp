// The SSDP responder's handling of one received datagram: the text as the
// receive loop makes it, the match, and the answer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/unicode.h"
#include "discovery/ssdp_message.h"
#include "fuzz_check.h"

namespace {

// The receive buffer's size: a longer datagram is never looked at.
constexpr size_t DATAGRAM_BYTES = 2048;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view datagram(reinterpret_cast<const char*>(data), std::min(size, DATAGRAM_BYTES));
  const std::string text = tv::to_valid_utf8(datagram);
  FUZZ_CHECK(tv::is_valid_utf8(text));
  const bool answered = tv::is_search_to_answer(text);
  if (answered) {
    FUZZ_CHECK(text.starts_with("M-SEARCH"));
    // More text after an answered search never takes the answer away.
    FUZZ_CHECK(tv::is_search_to_answer(text + "\r\nX: y\r\n\r\n"));
    const uint16_t port = static_cast<uint16_t>(size);
    const std::string reply = tv::ssdp_reply("192.168.1.20", port);
    FUZZ_CHECK(reply.starts_with("HTTP/1.1 200 OK\r\n") && reply.ends_with("\r\n\r\n"));
    FUZZ_CHECK(reply.find("LOCATION: http://192.168.1.20:" + std::to_string(port) + "/description.xml\r\n") !=
               std::string::npos);
  }
  return 0;
}
