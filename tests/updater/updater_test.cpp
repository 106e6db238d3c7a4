// The updater against a real HTTPS server on loopback, with keys made by
// minisign at test time.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "https_test_server.h"
#include "shell/updater/updater.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace tv {
namespace {

// Runs the base64 tool with -w0 so the whole file comes back as one line. The loop then strips the
// trailing newline or carriage return, so the result can be used and compared as a single key
// string.
std::string base64_of_file(const fs::path& file) {
  std::string out = test::run_output("base64 -w0 " + test::shell_quote(file.string()));
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Holds the paths of a minisign public and secret key, plus the public key file encoded whole as
// Base64. That Base64 text is the form UpdaterConfig::pubkey takes in these tests.
struct KeyPair {
  fs::path pub, sec;
  std::string pubkey_base64;
};

// Generates a fresh key pair in dir. With -W the secret key is unencrypted, so later signing needs
// no password. Output is discarded, so a failed run shows up only as a short pubkey_base64, which
// SetUp asserts against.
KeyPair make_key(const fs::path& dir, const std::string& name) {
  KeyPair k{dir / (name + ".pub"), dir / (name + ".key"), {}};
  test::run("minisign -G -W -p " + test::shell_quote(k.pub.string()) + " -s " +
            test::shell_quote(k.sec.string()) + " >/dev/null 2>&1");
  k.pubkey_base64 = base64_of_file(k.pub);
  return k;
}

// The .minisig text of `file` signed with `key`.
std::string sign(const fs::path& file, const KeyPair& key, bool legacy = false) {
  const fs::path sig = file.string() + ".minisig";
  test::run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " +
            test::shell_quote(key.sec.string()) + " -m " + test::shell_quote(file.string()) +
            " -x " + test::shell_quote(sig.string()) + " -t 'tessvane test release' >/dev/null 2>&1");
  return test::read_file(sig);
}

class UpdaterTest : public ::testing::Test {
 protected:
  // The HTTPS site and both keys are made once for the whole suite and shared by every test.
  // Between tests only the routes and the install directory change.
  static void SetUpTestSuite() {
    site_ = new test::HttpsTestSite("tv-updater-test");
    key_ = make_key(site_->dir, "release");
    // The second key is never put in the config; it signs the "signed by another key" case.
    other_key_ = make_key(site_->dir, "stranger");
  }
  static void TearDownTestSuite() {
    delete site_;
    site_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(site_->server->running()) << "the loopback HTTPS server did not start";
    // 152 characters for most keys; minisign writes the key id in the comment
    // without leading zeros, so some keys come out a little shorter.
    ASSERT_GE(key_.pubkey_base64.size(), 140u) << "minisign did not make a key";
    // Each test gets its own install directory holding a fake executable at mode 0644. A
    // successful install is then seen in both the content and the switch to 0755.
    install_dir_ = test::make_temp_dir("tv-updater-install");
    target_ = install_dir_ / "tessvane";
    test::write_file(target_, "old executable");
    fs::permissions(target_, fs::perms(0644));
    // Points the plugin at the loopback site and trusts only the site's test CA. current_version
    // 1.0.8 is the baseline the offered-version cases are measured against.
    config_.endpoint = site_->server->url("/tessvane/latest.json");
    config_.pubkey = key_.pubkey_base64;
    config_.current_version = "1.0.8";
    config_.platform = "linux-x86_64";
    config_.target = target_;
    config_.ca_bundle = site_->ca.ca_cert.string();
    // Rebuilt empty per test, so publish() and the 404 case can edit it and hand the whole map to
    // the server again.
    routes_ = json::object();
  }
  void TearDown() override { fs::remove_all(install_dir_); }

  // Publishes `artifact` with `signature` under `version`.
  void publish(const std::string& version, const std::string& artifact,
               const std::string& signature_text) {
    // The artifact is always written to the same file and served at the same path, so each publish
    // overwrites the previous one. The manifest has only a linux-x86_64 entry, matching
    // config_.platform.
    const fs::path file = site_->dir / "artifact.bin";
    test::write_file(file, artifact);
    routes_["/releases/tessvane"] = {{"file", file.string()}};
    json manifest = {{"version", version},
                     {"notes", "Faster start"},
                     {"pub_date", "2026-12-01T00:00:00Z"},
                     {"platforms",
                      {{"linux-x86_64",
                        {{"url", site_->server->url("/releases/tessvane")},
                         {"signature", signature_text}}}}}};
    // A route maps a path to either a "file" to serve or literal "text". set_routes takes the
    // whole table at once.
    routes_["/tessvane/latest.json"] = {{"text", manifest.dump()}};
    site_->server->set_routes(routes_);
  }

  // A signature of `artifact` made with `key`, as Base64 of the .minisig text.
  std::string signature_for(const std::string& artifact, const KeyPair& key, bool legacy = false) {
    // Returns Base64 of the full .minisig text, not the raw text. The temp file first holds the
    // artifact, then the signature text. Both files are deleted so install_dir_entries sees only
    // the target.
    const fs::path file = install_dir_ / "to-sign";
    test::write_file(file, artifact);
    const std::string text = sign(file, key, legacy);
    test::write_file(file, text);
    std::string b64 = base64_of_file(file);
    fs::remove(file);
    fs::remove(file.string() + ".minisig");
    return b64;
  }

  std::vector<std::string> install_dir_entries() const {
    std::vector<std::string> names;
    // Sorted so comparisons with an expected list do not depend on directory iteration order. Any
    // file an install leaves behind shows up here.
    for (const auto& e : fs::directory_iterator(install_dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Check then install through the plug-in's two commands.
  Result<json> check_and_install(UpdaterPlugin& plugin) {
    // The rid in the check answer names the offer for the second command. A null answer, meaning
    // nothing newer, is turned into an error so callers see a single failure path.
    auto offered = updater_check(plugin);
    if (!offered) return error("check: " + offered.error());
    if (offered.value().is_null()) return error("check: nothing offered");
    return updater_download_and_install(plugin, {{"rid", offered.value()["rid"]}});
  }

  static inline test::HttpsTestSite* site_ = nullptr;
  static inline KeyPair key_, other_key_;
  fs::path install_dir_, target_;
  UpdaterConfig config_;
  json routes_;
};

TEST_F(UpdaterTest, ValidUpdateIsOfferedAndInstalledOverTheTarget) {
  const std::string artifact = test::pattern_bytes(3'000'000, 11);
  publish("1.0.9", artifact, signature_for(artifact, key_));

  UpdaterPlugin plugin(config_);
  auto offered = updater_check(plugin);
  ASSERT_TRUE(offered.ok()) << offered.error();
  ASSERT_TRUE(offered.value().is_object());
  EXPECT_EQ(offered.value()["version"], "1.0.9");
  EXPECT_EQ(offered.value()["currentVersion"], "1.0.8");
  EXPECT_EQ(offered.value()["body"], "Faster start");
  EXPECT_EQ(offered.value()["date"], "2026-12-01T00:00:00Z");

  // A successful install answers null. The target then holds the exact artifact bytes at mode
  // 0755, and no other file remains in the directory.
  auto installed = updater_download_and_install(plugin, {{"rid", offered.value()["rid"]}});
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_TRUE(installed.value().is_null());
  EXPECT_EQ(test::read_file(target_), artifact);
  // Masking with perms::all keeps only the permission bits, so the comparison is just against
  // rwxr-xr-x.
  EXPECT_EQ(fs::status(target_).permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(install_dir_entries(), std::vector<std::string>{"tessvane"});
}

TEST_F(UpdaterTest, LegacySignatureFormatAlsoVerifies) {
  const std::string artifact = "a small executable";
  publish("2.0.0", artifact, signature_for(artifact, key_, /*legacy=*/true));
  UpdaterPlugin plugin(config_);
  auto installed = check_and_install(plugin);
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(test::read_file(target_), artifact);
}

// Publishes the raw .minisig text, not Base64 of it, so the signature field must be accepted in
// either encoding.
TEST_F(UpdaterTest, PlainSignatureTextIsAccepted) {
  const std::string artifact = "another executable";
  const fs::path file = install_dir_ / "to-sign";
  test::write_file(file, artifact);
  const std::string text = sign(file, key_);
  fs::remove(file);
  fs::remove(file.string() + ".minisig");
  publish("1.1.0", artifact, text);
  UpdaterPlugin plugin(config_);
  auto installed = check_and_install(plugin);
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(test::read_file(target_), artifact);
}

// Every way a signature can fail leaves the target exactly as it was.
TEST_F(UpdaterTest, BadSignaturesAreRefusedAndNothingIsReplaced) {
  const std::string artifact = test::pattern_bytes(200'000, 12);
  const std::string good = signature_for(artifact, key_);

  // Edits the trusted comment after signing. Replacing the first 8 characters of the comment with
  // "tessvanX" keeps its length, so only the signature over the comment can fail.
  auto tampered_comment = [&] {
    const fs::path file = install_dir_ / "sig";
    test::write_file(file, artifact);
    std::string text = sign(file, key_);
    const auto at = text.find("tessvane test release");
    text.replace(at, 8, "tessvanX");
    fs::remove(file);
    fs::remove(file.string() + ".minisig");
    return text;
  };

  struct Case {
    const char* name;
    std::string served;
    std::string signature;
    const char* expect_in_error;
  };
  // Flipping the low bit of byte 1000 alters the artifact after the good signature was made.
  std::string flipped = artifact;
  flipped[1000] = static_cast<char>(flipped[1000] ^ 1);
  // expect_in_error is a substring that the updater's error message must contain for each case.
  const Case cases[] = {
      {"artifact altered after signing", flipped, good, "does not verify"},
      {"signed by another key", artifact, signature_for(artifact, other_key_), "different key"},
      {"trusted comment altered", artifact, tampered_comment(), "trusted comment"},
      {"signature is garbage", artifact, "bm90IGEgc2lnbmF0dXJl", "not a minisign signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each round publishes its own artifact and signature and builds a new plugin, so no offer or
    // rid from an earlier round is reused.
    publish("1.0.9", c.served, c.signature);
    UpdaterPlugin plugin(config_);
    auto installed = check_and_install(plugin);
    ASSERT_FALSE(installed.ok());
    EXPECT_NE(installed.error().find(c.expect_in_error), std::string::npos) << installed.error();
    // Checked every round, so a case that left a partial file or changed the target would also
    // show in later rounds.
    EXPECT_EQ(test::read_file(target_), "old executable");
    EXPECT_EQ(install_dir_entries(), std::vector<std::string>{"tessvane"});
  }
}

// Against 1.0.8, an equal version, lower ones and a prerelease of the same version are not
// offered. A leading v is accepted, and 1.0.10 must rank above 1.0.9 by number, not as text.
TEST_F(UpdaterTest, OfferedVersionsAnswerNullUnlessNewer) {
  const struct {
    const char* version;
    bool offered;
  } cases[] = {
      {"1.0.8", false}, {"1.0.7", false}, {"0.9.99", false}, {"1.0.8-rc.1", false},
      {"1.0.9", true},  {"v1.0.9", true}, {"1.1.0", true},   {"1.0.10", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    publish(c.version, "x", signature_for("x", key_));
    UpdaterPlugin plugin(config_);
    auto answer = updater_check(plugin);
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer.value().is_null(), !c.offered) << answer.value().dump();
  }
}

TEST_F(UpdaterTest, UnusableManifestsAreErrors) {
  const struct {
    const char* name;
    json route;
  } cases[] = {
      {"malformed JSON", {{"text", "{\"version\": \"1.0.9\", "}}},
      {"not an object", {{"text", "[1, 2]"}}},
      {"no version", {{"text", R"({"platforms": {}})"}}},
      {"version not a version", {{"text", R"({"version": "soon"})"}}},
      {"no entry for this platform",
       {{"text", R"({"version": "1.0.9", "platforms": {"windows-x86_64": {"url": "https://x/y", "signature": "s"}}})"}}},
      {"entry without signature",
       {{"text", R"({"version": "1.0.9", "platforms": {"linux-x86_64": {"url": "https://x/y"}}})"}}},
      {"manifest missing (404)", {{"status", 404}, {"text", "gone"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the manifest path is routed. Each case must make updater_check fail, not answer null.
    site_->server->set_routes({{"/tessvane/latest.json", c.route}});
    UpdaterPlugin plugin(config_);
    auto answer = updater_check(plugin);
    EXPECT_FALSE(answer.ok()) << answer.value().dump();
  }
}

// The manifest and signature are valid, so the only cause of failure is TLS verification against a
// CA that did not issue the server's certificate.
TEST_F(UpdaterTest, ServerWithUntrustedCertificateIsRefused) {
  publish("1.0.9", "x", signature_for("x", key_));
  // A CA of its own that did not issue the server's certificate.
  const fs::path stranger_ca = site_->untrusted_ca_cert();
  ASSERT_FALSE(stranger_ca.empty());
  config_.ca_bundle = stranger_ca.string();
  UpdaterPlugin plugin(config_);
  EXPECT_FALSE(updater_check(plugin).ok());
}

TEST_F(UpdaterTest, ArtifactThatCannotBeFetchedLeavesTheTarget) {
  publish("1.0.9", "x", signature_for("x", key_));
  // Only the artifact route goes. The manifest still offers 1.0.9, so the check succeeds and the
  // failure must come from the download step.
  routes_.erase("/releases/tessvane");  // the artifact answers 404
  site_->server->set_routes(routes_);
  UpdaterPlugin plugin(config_);
  auto installed = check_and_install(plugin);
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(test::read_file(target_), "old executable");
  EXPECT_EQ(install_dir_entries(), std::vector<std::string>{"tessvane"});
}

TEST_F(UpdaterTest, RunningExecutableIsReplaced) {
  // A copy of this test binary is run as a child with --replace-myself and updates the file it
  // runs from. It gets the config through environment variables because it is a separate process.
  const fs::path copy = install_dir_ / "tessvane-running";
  fs::copy_file("/proc/self/exe", copy);
  // The new artifact is a shell script, so running the replaced file afterwards shows that the new
  // content is what executes.
  const std::string artifact = "#!/bin/sh\necho new\n";
  publish("1.0.9", artifact, signature_for(artifact, key_));
  const std::string cmd = "TV_TEST_SELF_ENDPOINT=" + test::shell_quote(config_.endpoint) +
                          " TV_TEST_SELF_PUBKEY=" + test::shell_quote(config_.pubkey) +
                          " TV_TEST_SELF_CA=" + test::shell_quote(config_.ca_bundle) + " " +
                          test::shell_quote(copy.string()) +
                          " --replace-myself";
  ASSERT_TRUE(test::run(cmd));
  EXPECT_EQ(test::read_file(copy), artifact);
  // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(install_dir_entries(), (std::vector<std::string>{"tessvane", "tessvane-running"}));
  EXPECT_EQ(test::run_output(test::shell_quote(copy.string())), "new\n");
}

// rid 99 was never issued by this plugin, and an empty object has no rid at all. Both must be
// errors.
TEST_F(UpdaterTest, UnknownUpdateIdIsRefused) {
  UpdaterPlugin plugin(config_);
  EXPECT_FALSE(updater_download_and_install(plugin, {{"rid", 99}}).ok());
  EXPECT_FALSE(updater_download_and_install(plugin, json::object()).ok());
}

// The table the installer's order is tested with too.
TEST(VersionOrder, FollowsTheTableTheInstallerFollows) {
  // Non-comment lines are a|b|order, where order is "none" or an integer. For example, a line
  // x|y|1 expects compare_versions(x,y) to be 1 and compare_versions(y,x) to be -1. "none" expects
  // no value in either direction.
  std::ifstream table(std::string(TV_SOURCE_DIR) + "/tests/updater/version_order.txt");
  ASSERT_TRUE(table) << "cannot read the table of versions";
  std::string line;
  int cases = 0;
  while (std::getline(table, line)) {
    if (line.empty() || line[0] == '#') continue;
    // With no '|' at all, bar1 is npos and bar1 + 1 wraps to 0. The second find then also gives
    // npos, so the assertion below catches the line.
    const auto bar1 = line.find('|'), bar2 = line.find('|', bar1 + 1);
    ASSERT_NE(bar2, std::string::npos) << line;
    const std::string a = line.substr(0, bar1), b = line.substr(bar1 + 1, bar2 - bar1 - 1);
    const std::string order = line.substr(bar2 + 1);
    ++cases;
    if (order == "none") {
      EXPECT_FALSE(compare_versions(a, b).has_value()) << line;
      EXPECT_FALSE(compare_versions(b, a).has_value()) << line;
      continue;
    }
    const int want = std::stoi(order);
    EXPECT_EQ(compare_versions(a, b), std::optional<int>(want)) << line;
    EXPECT_EQ(compare_versions(b, a), std::optional<int>(-want)) << line;
  }
  // Guards against a table that is empty or wholly commented out, which would let the loop pass
  // with no checks.
  EXPECT_GT(cases, 30);
}

TEST(VersionOrder, PlainVersionIsWhatTheInstallerWrites) {
  const struct {
    const char* version;
    const char* plain;  // nullptr: not a version
  } cases[] = {
      {"1.0.9", "1.0.9"},       {"v1.0.9", "1.0.9"},      {"V2.10.0", "2.10.0"},  {"1.1.0-rc.1", "1.1.0"},
      {"v9.0.3-rc.1+b7", "9.0.3"}, {"1.0.9+build.5", "1.0.9"}, {"01.0.09", "1.0.9"}, {"v", nullptr},
      {"1.0", nullptr},         {"1.0.9-", nullptr},
  };
  for (const auto& c : cases) {
    // Expects a leading v or V, any -prerelease or +build suffix, and leading zeros in each part
    // to be dropped. Fewer than three parts, or an empty suffix after '-', must give no value.
    const auto plain = plain_version(c.version);
    if (c.plain)
      EXPECT_EQ(plain, std::optional<std::string>(c.plain)) << c.version;
    else
      EXPECT_FALSE(plain.has_value()) << c.version;
  }
}

TEST(BuildTimeUpdaterConfig, IsTheProjectsOwnEndpointAndKey) {
  // The build-time defaults leave ca_bundle and target empty. The compiled-in key must equal
  // Base64 of config/updater.pub from the source tree.
  const UpdaterConfig c = default_updater_config();
  // The maker's one web server serves the tools and the updates.
  EXPECT_EQ(c.endpoint, std::string("https://") + TV_DOWNLOAD_HOST + "/tessvane/latest.json");
  EXPECT_EQ(c.current_version, "1.0.8");
  EXPECT_EQ(c.platform, "linux-x86_64");
  EXPECT_TRUE(c.ca_bundle.empty());
  EXPECT_TRUE(c.target.empty());
  // The compiled-in key is the committed minisign public key file, as Base64.
  EXPECT_EQ(c.pubkey.size(), 152u);
  EXPECT_EQ(c.pubkey, base64_of_file(fs::path(TV_SOURCE_DIR) / "config" / "updater.pub"));
}

}  // namespace
}  // namespace tv

// Run by RunningExecutableIsReplaced inside a copy of this test program: it
// updates the executable it is running from. Answers 0 on success.
static int replace_myself() {
  // The parent passes endpoint, key and CA through the environment. A missing one returns 3,
  // distinct from 1 for a failed check and 2 for a failed install.
  const char* endpoint = std::getenv("TV_TEST_SELF_ENDPOINT");
  const char* pubkey = std::getenv("TV_TEST_SELF_PUBKEY");
  const char* ca = std::getenv("TV_TEST_SELF_CA");
  if (!endpoint || !pubkey || !ca) return 3;
  tv::UpdaterConfig config;
  config.endpoint = endpoint;
  config.pubkey = pubkey;
  config.ca_bundle = ca;
  config.current_version = "1.0.8";
  config.platform = "linux-x86_64";
  // target is left empty here. The parent then reads back the copy it ran, so the file replaced is
  // the one this process runs from.
  tv::UpdaterPlugin plugin(config);
  // Twice: the second time the running file has already been replaced once.
  for (int round = 0; round < 2; ++round) {
    // The config still says 1.0.8 after the first round, so the same 1.0.9 release is offered
    // again and installed over the already replaced file.
    auto offered = tv::updater_check(plugin);
    if (!offered.ok() || !offered.value().is_object()) return 1;
    if (!tv::updater_download_and_install(plugin, {{"rid", offered.value()["rid"]}}).ok()) return 2;
  }
  return 0;
}

int main(int argc, char** argv) {
  // The child mode is checked before InitGoogleTest, so gtest never parses the flag and no tests
  // run in the copy.
  if (argc == 2 && std::string(argv[1]) == "--replace-myself") return replace_myself();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
