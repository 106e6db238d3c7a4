#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it.
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

#include <stdlib.h>

#ifdef _WIN32
#include <windows.h>

#include "support/literal_path.h"
#endif

namespace tv::test {

class TempDir {
 public:
  explicit TempDir(const std::filesystem::path& base = std::filesystem::temp_directory_path()) {
#ifdef _WIN32
    // No mkdtemp: a random name, retried when it is taken.
    std::random_device random;
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      const std::filesystem::path candidate = base / (L"tv-test-" + std::to_wstring(random()));
      std::error_code ec;
      if (std::filesystem::create_directory(candidate, ec)) path_ = candidate;
    }
#else
    std::string pattern = (base / "tv-test-XXXXXX").native();
    if (mkdtemp(pattern.data()) != nullptr) path_ = std::filesystem::path(std::move(pattern));
#endif
  }
  ~TempDir() {
#ifdef _WIN32
    // The library's walk cannot enter a folder named "x." or "aux".
    if (!path_.empty()) remove_literally(literal_path(path_).native());
#else
    std::error_code ignored;
    if (!path_.empty()) {
      // Give back write permission first, so that read-only cases can be removed.
      for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
           it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
        std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add | std::filesystem::perm_options::nofollow,
                                     ignored);
      std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                   ignored);
      std::filesystem::remove_all(path_, ignored);
    }
#endif
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace tv::test
