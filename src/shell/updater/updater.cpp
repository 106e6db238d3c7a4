// Update check and install: manifest over HTTPS, signature before anything is
// replaced, and an atomic rename over the executable.
#include "shell/updater/updater.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "common/path_text.h"
#include "common/system_error_text.h"
#include "platform/file_copy.h"
#include "shell/updater/https_fetch.h"
#include "shell/updater/replace_executable.h"

namespace tv {
namespace {

constexpr std::size_t MAX_MANIFEST_BYTES = 1 << 20;

std::string optional_text(const nlohmann::json& obj, const char* key) {
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

#ifndef _WIN32
std::string errno_text() { return std::generic_category().message(errno); }

Result<std::filesystem::path> running_executable() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return error("cannot find the running executable: " + error_code_text(ec));
  // After an earlier update without a restart the link names the replaced file.
  std::string text = path_string(exe);
  const std::string deleted = " (deleted)";
  if (text.size() > deleted.size() && text.ends_with(deleted))
    text.resize(text.size() - deleted.size());
  return path_from_utf8(text);
}

// Flushes the file's bytes and gives it the executable's mode.
Status finish_file(const std::filesystem::path& file) {
  int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return error(errno_text());
  Status st = ok_status();
  if (::fchmod(fd, 0755) != 0 || ::fsync(fd) != 0) st = error(errno_text());
  ::close(fd);
  return st;
}

void sync_directory(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// A fresh, uniquely named file next to the target, on the same file system.
Result<std::filesystem::path> temp_next_to(const std::filesystem::path& target) {
  const std::string name = "." + path_string(target.filename()) + ".update-XXXXXX";
  std::string pattern = path_string(target.parent_path() / path_from_utf8(name));
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) return error(errno_text());
  ::close(fd);
  return path_from_utf8(pattern);
}
#else
Result<std::filesystem::path> running_executable() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return error("cannot find the running executable");
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

// A fresh, uniquely named file next to the target, on the same volume.
Result<std::filesystem::path> temp_next_to(const std::filesystem::path& target) {
  for (unsigned n = GetTickCount(), tries = 0; tries < 100; ++n, ++tries) {
    const auto path = target.parent_path() /
                      (L"." + target.filename().wstring() + L".update-" + std::to_wstring(n));
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      CloseHandle(file);
      return path;
    }
    if (GetLastError() != ERROR_FILE_EXISTS) break;
  }
  return error(windows_error_text(GetLastError()));
}
#endif

}  // namespace

std::string updater_platform_key() {
#if defined(_WIN32)
  const char* os = "windows";
#elif defined(__APPLE__)
  const char* os = "darwin";
#else
  const char* os = "linux";
#endif
#if defined(__x86_64__) || defined(_M_X64)
  const char* arch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  const char* arch = "aarch64";
#elif defined(__i386__) || defined(_M_IX86)
  const char* arch = "i686";
#else
  const char* arch = "unknown";
#endif
  return std::string(os) + "-" + arch;
}

Result<std::optional<UpdateInfo>> check_for_update(const UpdaterConfig& config) {
  auto body = https_get_text(config.endpoint, config.ca_bundle, MAX_MANIFEST_BYTES);
  if (!body) return error(body.error());
  nlohmann::json manifest = nlohmann::json::parse(body.value(), nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object())
    return error("the update manifest is not a JSON object");
  auto version = manifest.find("version");
  if (version == manifest.end() || !version->is_string())
    return error("the update manifest has no version");
  auto order = compare_versions(version->get<std::string>(), config.current_version);
  if (!order) return error("the update manifest's version is not a version: " + version->dump());
  if (*order <= 0) return std::optional<UpdateInfo>();

  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object() ||
      !platforms->contains(config.platform) || !(*platforms)[config.platform].is_object())
    return error("the update manifest offers nothing for " + config.platform);
  const auto& entry = (*platforms)[config.platform];
  UpdateInfo info;
  info.version = version->get<std::string>();
  info.current_version = config.current_version;
  info.date = optional_text(manifest, "pub_date");
  info.notes = optional_text(manifest, "notes");
  info.url = optional_text(entry, "url");
  info.signature = optional_text(entry, "signature");
  if (info.url.empty() || info.signature.empty())
    return error("the update manifest's entry for " + config.platform +
                 " lacks its url or signature");
  return std::optional<UpdateInfo>(std::move(info));
}

Status download_and_install(const UpdaterConfig& config, const UpdateInfo& update) {
#ifdef _WIN32
  std::filesystem::path target = config.target;
  if (target.empty()) {
    auto exe = running_executable();
    if (!exe) return error(exe.error());
    target = exe.value();
  }
  auto temp = temp_next_to(target);
  if (!temp) return error("cannot write next to " + path_text(target) + ": " + temp.error());
  auto discard = [&](const std::string& why) {
    DeleteFileW(temp.value().c_str());
    return error(why);
  };
  if (auto got = https_get_file(update.url, config.ca_bundle, temp.value()); !got)
    return discard("update download failed: " + got.error());
  // The signature is checked before the running executable is touched.
  if (auto verified = verify_minisign_file(temp.value(), update.signature, config.pubkey);
      !verified)
    return discard(verified.error());
  // Its bytes on the disk before its name replaces the executable's.
  if (auto flushed = platform::flush_to_disk(temp.value()); !flushed)
    return discard("cannot write " + path_text(temp.value()) + ": " + flushed.error());
  if (auto done = install_update(target, temp.value(), update.version, config.install_entry); !done)
    return discard(done.error());
  return ok_status();
#else
  std::filesystem::path target = config.target;
  if (target.empty()) {
    auto exe = running_executable();
    if (!exe) return error(exe.error());
    target = exe.value();
  }
  auto temp = temp_next_to(target);
  if (!temp) return error("cannot write next to " + path_text(target) + ": " + temp.error());
  auto discard = [&](const std::string& why) {
    std::error_code ignored;
    std::filesystem::remove(temp.value(), ignored);
    return error(why);
  };
  if (auto got = https_get_file(update.url, config.ca_bundle, temp.value()); !got)
    return discard("update download failed: " + got.error());
  if (auto verified = verify_minisign_file(temp.value(), update.signature, config.pubkey);
      !verified)
    return discard(verified.error());
  if (auto done = finish_file(temp.value()); !done) return discard(done.error());
  if (::rename(temp.value().c_str(), target.c_str()) != 0)
    return discard("cannot replace " + path_text(target) + ": " + errno_text());
  sync_directory(target.parent_path());
  return ok_status();
#endif
}

Result<nlohmann::json> updater_check(UpdaterPlugin& plugin) {
  UpdaterConfig config;
  {
    std::lock_guard lock(plugin.mutex);
    config = plugin.config;
  }
  auto found = check_for_update(config);
  if (!found) return error(found.error());
  if (!found.value()) return nlohmann::json(nullptr);
  const UpdateInfo& info = *found.value();
  std::lock_guard lock(plugin.mutex);
  const uint64_t rid = plugin.next_rid++;
  plugin.offered[rid] = info;
  return nlohmann::json{{"rid", rid},
                        {"currentVersion", info.current_version},
                        {"version", info.version},
                        {"date", info.date},
                        {"body", info.notes}};
}

Result<nlohmann::json> updater_download_and_install(UpdaterPlugin& plugin,
                                                    const nlohmann::json& args) {
  auto rid = args.is_object() ? args.find("rid") : args.end();
  if (!args.is_object() || rid == args.end() || !rid->is_number_unsigned())
    return error("missing update id `rid`");
  UpdaterConfig config;
  UpdateInfo update;
  {
    std::lock_guard lock(plugin.mutex);
    auto it = plugin.offered.find(rid->get<uint64_t>());
    if (it == plugin.offered.end()) return error("no such update offered");
    config = plugin.config;
    update = it->second;
  }
  if (auto st = download_and_install(config, update); !st) return error(st.error());
  return nlohmann::json(nullptr);
}

}  // namespace tv
