#pragma once
// What a request handler sees of a request and what it hands back to the
// HTTP library to send.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv {

struct HttpHeader {
  std::string name;
  std::string value;
};

struct HttpRequest {
  std::string target;               // exactly as sent: path and query, undecoded
  std::vector<HttpHeader> headers;  // in arrival order
  std::optional<std::string> client_ip;
};

// An open file descriptor that closes itself.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd();

  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// A body streamed by the library straight from an open file.
struct FileBody {
  UniqueFd fd;
  uint64_t offset = 0;
  uint64_t length = 0;
};

struct HttpResponse {
  unsigned status = 200;
  std::vector<HttpHeader> headers;
  std::string text;               // the body when neither of the two below is set
  std::optional<FileBody> file;   // the body when set
  // The body when set: one buffer that the answers of many requests share.
  std::shared_ptr<const std::string> shared_text;
};

inline constexpr std::string_view TEXT_PLAIN_UTF8 = "text/plain; charset=UTF-8";

HttpHeader make_header(std::string_view name, std::string_view value);

// A text answer with exactly one header, Content-Type text/plain; charset=UTF-8.
HttpResponse text_response(unsigned status, std::string text);

// Replaces the Content-Type header, so a response never names it twice.
void set_content_type(HttpResponse& response, std::string_view value);

// The value of the first header of that name, ASCII case ignored.
const HttpHeader* first_header(const std::vector<HttpHeader>& headers, std::string_view name);

}  // namespace tv
