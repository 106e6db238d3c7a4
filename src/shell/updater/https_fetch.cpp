#include "shell/updater/https_fetch.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "common/https_transfer.h"
#include "platform/c_file.h"

namespace tv {
namespace {

struct Sink {
  std::string* text = nullptr;
  std::size_t max_bytes = 0;
  std::FILE* file = nullptr;
  std::string failure;  // set when the sink itself stops the transfer
};

size_t write_body(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  if (sink->text) {
    if (sink->text->size() + n > sink->max_bytes) {
      sink->failure = "the answer is larger than " + std::to_string(sink->max_bytes) + " bytes";
      return 0;
    }
    sink->text->append(data, n);
    return n;
  }
  if (std::fwrite(data, 1, n, sink->file) != n) {
    sink->failure = std::generic_category().message(errno);
    return 0;
  }
  return n;
}

Status perform(const std::string& url, const std::string& ca_bundle, Sink& sink) {
  if (url.rfind("https://", 0) != 0) return error("not an https address: " + url);
  char message[CURL_ERROR_SIZE] = {};
  const CurlEasy curl = start_https_transfer(url, ca_bundle, message);
  if (!curl) return error("could not start an HTTPS transfer");
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, 30L);
  // Give up on a stalled transfer: below 1 byte/s for a minute.
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
  const CURLcode rc = curl_easy_perform(c);
  if (rc == CURLE_OK) return ok_status();
  if (!sink.failure.empty()) return error(sink.failure);
  return error(message[0] ? std::string(message) : std::string(curl_easy_strerror(rc)));
}

}  // namespace

Result<std::string> https_get_text(const std::string& url, const std::string& ca_bundle,
                                   std::size_t max_bytes) {
  std::string body;
  Sink sink;
  sink.text = &body;
  sink.max_bytes = max_bytes;
  if (auto st = perform(url, ca_bundle, sink); !st) return error(st.error());
  return body;
}

Status https_get_file(const std::string& url, const std::string& ca_bundle,
                      const std::filesystem::path& file) {
  std::FILE* f = platform::open_c_file(file, "wb");
  if (!f) return error(std::generic_category().message(errno));
  Sink sink;
  sink.file = f;
  Status st = perform(url, ca_bundle, sink);
  if (std::fclose(f) != 0 && st) return error(std::generic_category().message(errno));
  return st;
}

}  // namespace tv
