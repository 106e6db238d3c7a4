// Where the per-user application folder is.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "state/app_folder.h"
#include "state/identity.h"

namespace tv {
namespace {

#ifdef _WIN32
TEST(AppFolder, InTheRoamingApplicationDataFolder) {
  // The system sets APPDATA to the same known folder.
  const wchar_t* appdata = _wgetenv(L"APPDATA");
  ASSERT_NE(appdata, nullptr);
  const auto folder = resolve_app_folder();
  ASSERT_TRUE(folder.ok());
  EXPECT_EQ(folder.value().parent_path(), std::filesystem::path(appdata));
}
#else
// Sets or clears an environment variable for one test, restoring it afterwards.
class EnvOverride {
 public:
  EnvOverride(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~EnvOverride() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(AppFolder, XdgConfigHomeWhenAbsolute) {
  EnvOverride xdg("XDG_CONFIG_HOME", "/srv/cfg");
  EnvOverride home("HOME", "/home/u");
  const auto folder = resolve_app_folder();
  ASSERT_TRUE(folder.ok());
  EXPECT_EQ(folder.value(), "/srv/cfg/com.quillory.tessvane");
}

TEST(AppFolder, HomeConfigOtherwise) {
  EnvOverride home("HOME", "/home/u");
  for (const char* xdg : {static_cast<const char*>(nullptr), "", "relative/cfg"}) {
    EnvOverride override_xdg("XDG_CONFIG_HOME", xdg);
    const auto folder = resolve_app_folder();
    ASSERT_TRUE(folder.ok());
    EXPECT_EQ(folder.value(), "/home/u/.config/com.quillory.tessvane") << (xdg ? xdg : "(unset)");
  }
}

#endif

TEST(AppFolder, EndsInTheIdentifier) {
  const auto folder = resolve_app_folder();
  ASSERT_TRUE(folder.ok());
  EXPECT_EQ(folder.value().filename(), APP_IDENTIFIER);
  EXPECT_TRUE(folder.value().is_absolute());
}

}  // namespace
}  // namespace tv
