#pragma once
// A loopback HTTPS server for tests: a throw-away CA made with openssl, and
// a small Python server whose routes the test writes as JSON.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tv::test {

// Runs a shell command; true on exit status 0.
bool run(const std::string& command);
// Runs a shell command and returns its standard output.
std::string run_output(const std::string& command);
std::string shell_quote(const std::string& text);

// A fresh directory under the system's temporary folder.
std::filesystem::path make_temp_dir(const std::string& prefix);

void write_file(const std::filesystem::path& file, const std::string& bytes);
std::string read_file(const std::filesystem::path& file);
// Deterministic bytes of the given length, different per seed.
std::string pattern_bytes(size_t length, unsigned seed);

struct TestCa {
  std::filesystem::path ca_cert;      // trust this
  std::filesystem::path server_cert;  // for 127.0.0.1
  std::filesystem::path server_key;
};
// The server certificate names 127.0.0.1 and any extra subject alternative
// names given (e.g. "DNS:example.com").
TestCa make_test_ca(const std::filesystem::path& dir,
                    const std::vector<std::string>& extra_names = {});

class HttpsTestServer {
 public:
  // Listens on 127.0.0.1 at `port` (0: any free port). The server ends with
  // this object, or with the thread that made it.
  HttpsTestServer(const std::filesystem::path& dir, const TestCa& ca, int port = 0);
  ~HttpsTestServer();
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  bool running() const { return port_ != 0; }
  int port() const { return port_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string url(const std::string& path) const { return "https://" + host() + path; }

  void set_routes(const nlohmann::json& routes);
  std::vector<std::string> requests() const;
  void clear_requests();

 private:
  std::filesystem::path routes_, log_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// What a test suite serves from: a fresh temporary folder holding a throw-away
// CA and the server using it; the server stops and the folder goes with this object.
struct HttpsTestSite {
  explicit HttpsTestSite(const std::string& dir_prefix);
  ~HttpsTestSite();
  HttpsTestSite(const HttpsTestSite&) = delete;
  HttpsTestSite& operator=(const HttpsTestSite&) = delete;

  // The certificate of a CA of its own that did not issue the server's certificate.
  std::filesystem::path untrusted_ca_cert() const;

  std::filesystem::path dir;
  TestCa ca;
  std::unique_ptr<HttpsTestServer> server;
};

}  // namespace tv::test
