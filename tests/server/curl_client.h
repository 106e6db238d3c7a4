#pragma once
// A real HTTP client (libcurl) for the tests.
#include <curl/curl.h>

#include <string>
#include <string_view>
#include <vector>

namespace tv::test {

struct CurlResult {
  long status = 0;
  std::string body;
  std::vector<std::string> header_lines;
  long new_connections = 0;  // 0 when an existing connection was reused
  CURLcode code = CURLE_OK;
};

// One easy handle, so that consecutive fetches can reuse its connection.
class CurlClient {
 public:
  CurlClient();
  CurlClient(const CurlClient&) = delete;
  CurlClient& operator=(const CurlClient&) = delete;
  ~CurlClient();
  CurlResult get(const std::string& url, const std::vector<std::string>& headers = {}, bool head = false);

 private:
  CURL* curl_;
};

}  // namespace tv::test
