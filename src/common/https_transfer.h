#pragma once
// The libcurl set-up every HTTPS transfer of the application shares.
#include <memory>
#include <string>

#include <curl/curl.h>

namespace tv {

struct CurlEasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;

// A transfer of `url` that speaks HTTPS only, also after a redirect (followed),
// with the server's certificate and host name verified: against `ca_bundle`
// when given, else the system's store. libcurl writes its error text into
// `error_buffer` (CURL_ERROR_SIZE bytes). Null when libcurl cannot start one.
CurlEasy start_https_transfer(const std::string& url, const std::string& ca_bundle,
                              char* error_buffer);

}  // namespace tv
