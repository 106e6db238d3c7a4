#include "https_test_server.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <system_error>
#include <thread>

#if !defined(TV_TEST_SERVER_SCRIPT) || !defined(TV_TEST_PYTHON3)
#error "TV_TEST_SERVER_SCRIPT and TV_TEST_PYTHON3 must name the server script and python3"
#endif

namespace tv::test {

bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// Collects the child's whole standard output up to end of file. If popen cannot start the command,
// the result is empty, just as it would be for a command that printed nothing.
std::string run_output(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// Quotes text for the shell by wrapping it in single quotes. Each embedded quote closes the
// quoting, adds an escaped quote and reopens, so it's becomes 'it'\''s'.
std::string shell_quote(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::filesystem::path make_temp_dir(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  // mkdtemp overwrites the trailing XXXXXX of the buffer in place and creates the directory. An
  // empty path tells the caller that it failed.
  if (!::mkdtemp(pattern.data())) return {};
  return pattern;
}

void write_file(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string pattern_bytes(size_t length, unsigned seed) {
  // mt19937 is fully specified by the standard, so a seed gives the same bytes on every platform.
  // Only the low 8 bits of each 32-bit draw are used.
  std::mt19937 gen(seed);
  std::string s(length, '\0');
  for (auto& c : s) c = static_cast<char>(gen() & 0xff);
  return s;
}

TestCa make_test_ca(const std::filesystem::path& dir, const std::vector<std::string>& extra_names) {
  TestCa ca{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
  const std::string d = shell_quote(dir.string());
  const std::string ext = (dir / "server.ext").string();
  std::string names = "IP:127.0.0.1";
  for (const auto& n : extra_names) names += "," + n;
  write_file(ext,
             "subjectAltName=" + names + "\nbasicConstraints=CA:FALSE\n"
             "keyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n");
  // The three openssl steps are chained with &&, so the first failure stops the rest: a
  // self-signed P-256 CA, then a server key and request, then that request signed by the CA with
  // the extension file.
  const std::string cmd =
      "cd " + d +
      " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
      " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Tessvane Test CA' 2>/dev/null"
      " && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
      " -keyout server.key -out server.csr -subj '/CN=127.0.0.1' 2>/dev/null"
      " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial"
      " -out server.pem -days 2 -extfile server.ext 2>/dev/null";
  // Any failure yields a TestCa with all paths empty, never a partial set.
  if (!run(cmd)) return TestCa{};
  return ca;
}

HttpsTestServer::HttpsTestServer(const std::filesystem::path& dir, const TestCa& ca, int port)
    : routes_(dir / "routes.json"), log_(dir / "requests.log") {
  write_file(routes_, "{}");
  write_file(log_, "");
  const auto port_file = dir / "port";
  // A port file left from an earlier server would be taken for readiness, so it is removed before
  // the child starts.
  std::filesystem::remove(port_file);
  const std::string port_text = std::to_string(port);
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    // Never outlive the test, even when it crashes.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, the death signal would never come, so the child
    // leaves at once.
    if (::getppid() != parent) ::_exit(1);
    const std::string script = TV_TEST_SERVER_SCRIPT;
    ::execl(TV_TEST_PYTHON3, "python3", script.c_str(), "--cert", ca.server_cert.c_str(), "--key",
             ca.server_key.c_str(), "--routes", routes_.c_str(), "--log", log_.c_str(),
             "--port-file", port_file.c_str(), "--port", port_text.c_str(),
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid_ < 0) return;
  // Polls every 20 ms for up to 15 s. The port file appearing means ready, and the child exiting
  // means failure. On timeout port_ stays 0, so running() is false, while pid_ still names the
  // child for the destructor.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(port_file)) {
      port_ = std::atoi(read_file(port_file).c_str());
      return;
    }
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child is already reaped here, so pid_ is cleared to keep the destructor from
      // signalling or waiting on it.
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

HttpsTestServer::~HttpsTestServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
}

void HttpsTestServer::set_routes(const nlohmann::json& routes) {
  // Writes to a sibling file and then renames it over the routes file, so a reader sees the old
  // JSON or the new JSON whole.
  const auto tmp = routes_.string() + ".tmp";
  write_file(tmp, routes.dump());
  std::filesystem::rename(tmp, routes_);
}

std::vector<std::string> HttpsTestServer::requests() const {
  std::vector<std::string> lines;
  std::istringstream in(read_file(log_));
  // Empty lines, including the one after a trailing newline, are dropped.
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

void HttpsTestServer::clear_requests() { write_file(log_, ""); }

HttpsTestSite::HttpsTestSite(const std::string& dir_prefix)
    : dir(make_temp_dir(dir_prefix)), ca(make_test_ca(dir)), server(std::make_unique<HttpsTestServer>(dir, ca)) {}

std::filesystem::path HttpsTestSite::untrusted_ca_cert() const {
  const std::filesystem::path stranger = dir / "stranger-ca";
  std::filesystem::create_directories(stranger);
  // A second, unrelated CA in a subdirectory. It did not sign the server certificate, so a client
  // trusting only it must refuse the server.
  return make_test_ca(stranger).ca_cert;
}

HttpsTestSite::~HttpsTestSite() {
  // The server is stopped before its folder is removed. Removal errors are swallowed so the
  // destructor never throws.
  server.reset();
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace tv::test
