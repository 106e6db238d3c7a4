#pragma once
// Self-update: fetch the manifest, offer a newer version, download its
// artifact for this platform, verify its minisign signature, and replace the
// running executable.
//
// Manifest (latest.json):
//   {"version": "1.0.9", "notes": "...", "pub_date": "2026-12-01T00:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "..."}}}
// "signature" is the Base64 text of the artifact's .minisig file (its plain
// text is accepted as well). On Linux the artifact is the executable itself.
// Signing a release with the secret half of config/updater.pub:
//   minisign -S -s tessvane-update.key -m tessvane -t "tessvane 1.0.9"
//   base64 -w0 tessvane.minisig   # the "signature" text
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace tv {

struct UpdaterConfig {
  std::string endpoint;         // manifest URL, https only
  std::string pubkey;           // Base64 text of a minisign public key file
  std::string current_version;  // the running version
  std::string platform;         // manifest key of this build, e.g. "linux-x86_64"
  std::filesystem::path target; // executable to replace; empty = the running one
  std::string ca_bundle;        // PEM file of trusted CAs; empty = the system store
  // Windows: the installer's entry in the user's list of installed programs,
  // brought up to date when it names the target's folder; empty = none.
  std::string install_entry;
};

// The values fixed at build time (the updater section and version of
// config/tessvane.json).
// Nothing at run time can change them.
UpdaterConfig default_updater_config();

// "linux-x86_64", "windows-x86_64", ... for the build.
std::string updater_platform_key();

struct UpdateInfo {
  std::string version;
  std::string current_version;
  std::string date;       // "pub_date", may be empty
  std::string notes;      // "notes", may be empty
  std::string url;        // artifact for this platform
  std::string signature;  // as in the manifest
};

// Versions "MAJOR.MINOR.PATCH" with optional "v" prefix, "-pre" and "+build".
// Negative, zero or positive like strcmp; nullopt when either is malformed.
std::optional<int> compare_versions(const std::string& a, const std::string& b);

// The version as the installer writes it in the list of installed programs:
// MAJOR.MINOR.PATCH, without a "v", build data or pre-release ("v1.1.0-rc.1"
// is "1.1.0", the version a build of it calls itself). nullopt when malformed.
std::optional<std::string> plain_version(const std::string& version);

// Fetches and reads the manifest. nullopt when it offers nothing newer.
Result<std::optional<UpdateInfo>> check_for_update(const UpdaterConfig& config);

// Checks a minisign signature (the .minisig text or its Base64) of `file`
// against the Base64 public key text. Error text names what failed.
Status verify_minisign_file(const std::filesystem::path& file, const std::string& signature,
                            const std::string& pubkey_base64);

// Downloads the artifact next to the target, verifies it, and renames it over
// the target (mode 0755). On any failure the target is untouched.
Status download_and_install(const UpdaterConfig& config, const UpdateInfo& update);

// The plug-in's two commands. `check` answers null or
// {"rid", "currentVersion", "version", "date", "body"}; the page
// passes "rid" back to download_and_install, which answers null once the new
// executable is in place (the page then asks process|restart). Both block on
// the network: run them off the UI thread. Safe to call from any thread.
struct UpdaterPlugin {
  explicit UpdaterPlugin(UpdaterConfig cfg) : config(std::move(cfg)) {}
  UpdaterConfig config;
  std::mutex mutex;
  std::map<uint64_t, UpdateInfo> offered;
  uint64_t next_rid = 1;
};

Result<nlohmann::json> updater_check(UpdaterPlugin& plugin);
Result<nlohmann::json> updater_download_and_install(UpdaterPlugin& plugin,
                                                    const nlohmann::json& args);

}  // namespace tv
