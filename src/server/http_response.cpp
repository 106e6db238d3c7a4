#include "server/http_response.h"

#include <unistd.h>

#include <algorithm>

namespace tv {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (fd_ >= 0) ::close(fd_);
}

HttpHeader make_header(std::string_view name, std::string_view value) {
  return HttpHeader{std::string(name), std::string(value)};
}

HttpResponse text_response(unsigned status, std::string text) {
  HttpResponse response;
  response.status = status;
  response.headers.push_back(make_header("Content-Type", TEXT_PLAIN_UTF8));
  response.text = std::move(text);
  return response;
}

namespace {

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

void set_content_type(HttpResponse& response, std::string_view value) {
  std::erase_if(response.headers,
                [](const HttpHeader& h) { return equals_ascii_nocase(h.name, "Content-Type"); });
  response.headers.insert(response.headers.begin(), make_header("Content-Type", value));
}

const HttpHeader* first_header(const std::vector<HttpHeader>& headers, std::string_view name) {
  for (const auto& h : headers)
    if (equals_ascii_nocase(h.name, name)) return &h;
  return nullptr;
}

}  // namespace tv
