// One tool download: a streamed HTTPS GET into "<name>.part", checked and
// then renamed to its final name.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string_view>
#include <system_error>

#include "common/https_transfer.h"
#include "common/system_error_text.h"
#include "deps/download_deps.h"
#include "deps/sha256_file.h"
#include "platform/c_file.h"
#include "platform/file_copy.h"
#include "platform/files.h"

namespace tv {
namespace {

constexpr long READ_BUFFER_BYTES = 262'144;
constexpr std::chrono::milliseconds PROGRESS_EVERY{200};

std::string errno_text() { return std::generic_category().message(errno); }

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) !=
        std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// Transfer state shared with libcurl's callbacks.
struct Transfer {
  CURL* curl = nullptr;
  const AppHandle* app = nullptr;
  std::string item;
  std::filesystem::path part;

  // Headers of the response being read (reset at each status line).
  std::optional<std::string> content_length;
  bool has_location = false;

  bool in_body = false;           // the final answer's headers are in; the .part file is open
  std::string request_failure;    // a failed request (status >= 400)
  std::string file_failure;       // a file-system failure, reported bare
  std::FILE* file = nullptr;
  uint64_t received = 0;
  uint64_t total = 0;
  std::chrono::steady_clock::time_point last_event;
};

// Opens the temporary file once the final answer is known.
bool begin_body(Transfer& t) {
  t.total = parse_content_length(t.content_length ? *t.content_length : std::string());
  t.file = platform::open_c_file(t.part, "wb");
  if (!t.file) {
    t.file_failure = errno_text();
    return false;
  }
  t.received = 0;
  t.last_event = std::chrono::steady_clock::now();
  t.in_body = true;
  return true;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (starts_with_nocase(line, "HTTP/")) {
    t.content_length.reset();
    t.has_location = false;
  } else if (starts_with_nocase(line, "content-length:")) {
    t.content_length = std::string(trim(line.substr(15)));
  } else if (starts_with_nocase(line, "location:")) {
    t.has_location = true;
  } else if (trim(line).empty() && !t.in_body) {
    long code = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &code);
    if (code < 200) return n;                                // interim answer
    if (code >= 300 && code < 400 && t.has_location) return n;  // followed by libcurl
    if (code >= 400) {
      t.request_failure = "The requested URL returned error: " + std::to_string(code);
      return 0;
    }
    if (!begin_body(t)) return 0;
  }
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (!t.in_body && !begin_body(t)) return 0;
  if (std::fwrite(data, 1, n, t.file) != n) {
    t.file_failure = errno_text();
    return 0;
  }
  t.received += n;
  const auto now = std::chrono::steady_clock::now();
  if (std::chrono::duration_cast<std::chrono::milliseconds>(now - t.last_event) >= PROGRESS_EVERY) {
    const double pct =
        t.total > 0 ? static_cast<double>(t.received) / static_cast<double>(t.total) * 100.0 : 0.0;
    emit_deps_progress(*t.app, DepsProgress{t.item, t.received, t.total, pct});
    t.last_event = now;
  }
  return n;
}

}  // namespace

uint64_t parse_content_length(const std::string& value) {
  std::string_view s = value;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return 0;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<uint64_t>(c - '0');
    if (v > (UINT64_MAX - digit) / 10) return 0;
    v = v * 10 + digit;
  }
  return v;
}

Status download_file(const AppHandle& app, const std::string& item, const std::string& url,
                     const std::filesystem::path& dest, const DownloadSettings& settings) {
  char message[CURL_ERROR_SIZE] = {};
  // Only HTTPS, also after a redirect; certificates and host names verified.
  const CurlEasy curl = start_https_transfer(url, settings.ca_bundle, message);
  if (!curl) return error("download " + item + " failed: cannot start an HTTPS transfer");

  Transfer t;
  t.curl = curl.get();
  t.app = &app;
  t.item = item;
  t.part = dest;
  t.part.replace_extension("part");

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, READ_BUFFER_BYTES);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, settings.low_speed_bytes);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(settings.low_speed_time.count()));

  const CURLcode rc = curl_easy_perform(c);
  if (rc == CURLE_OK && !t.in_body) begin_body(t);  // an answer without any body
  const bool was_in_body = t.in_body;
  if (t.file && std::fclose(t.file) != 0 && rc == CURLE_OK && t.file_failure.empty())
    t.file_failure = errno_text();
  t.file = nullptr;

  if (!t.file_failure.empty()) return error(t.file_failure);
  if (!t.request_failure.empty())
    return error("download " + item + " failed: " + t.request_failure);
  if (rc != CURLE_OK) {
    std::string why = message[0] ? std::string(message) : std::string(curl_easy_strerror(rc));
    if (was_in_body) return error(why);  // the body broke off: a read error
    return error("download " + item + " failed: " + why);
  }

  if (item == "ffmpeg") {
    auto digest = sha256_file_hex(t.part);
    if (!digest) return error(digest.error());
    std::string expected = settings.ffmpeg_sha256;
    std::transform(expected.begin(), expected.end(), expected.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    if (digest.value() != expected) {
      (void)platform::remove_file(t.part);  // never keep an unverified executable
      return error("The downloaded FFmpeg does not match its expected SHA-256 digest.");
    }
#ifndef _WIN32
    // The converter starts it as a program; the final name only ever appears runnable.
    namespace fs = std::filesystem;
    std::error_code mode_ec;
    fs::permissions(t.part,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace, mode_ec);
    if (mode_ec) return error(error_code_text(mode_ec));
#endif
  }

  // On the disk before it takes the final name: after a power cut the tool is whole or absent.
  if (Status placed = platform::move_into_place(t.part, dest); !placed) return placed;
  emit_deps_progress(app, DepsProgress{item, t.received, t.received, 100.0});
  return ok_status();
}

}  // namespace tv
