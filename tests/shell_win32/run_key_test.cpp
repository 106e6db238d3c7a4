// The start-at-login value in the current user's Run key, on the registry
// Wine keeps for the test prefix.
#include <windows.h>

#include <gtest/gtest.h>

#include "shell/win32/run_key.h"

namespace tv::shell {
namespace {

std::wstring read_data(const std::wstring& name) {
  wchar_t data[1024] = {};
  DWORD size = sizeof(data);
  if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), RRF_RT_REG_SZ, nullptr, data, &size) !=
      ERROR_SUCCESS)
    return L"<none>";
  return data;
}

TEST(RunKey, ValueIsSetReadBackAndRemoved) {
  // A name of this run's own, so a real entry of the program is never touched.
  const std::wstring name = L"TessvaneTest-" + std::to_wstring(GetCurrentProcessId());
  const std::filesystem::path exe = L"C:\\Program Files\\Tessvane Desktop\\tessvane.exe";

  ASSERT_TRUE(run_value_remove(name));
  auto present = run_value_present(name);
  ASSERT_TRUE(present) << present.error();
  EXPECT_FALSE(present.value());

  ASSERT_TRUE(run_value_set(name, exe));
  EXPECT_TRUE(run_value_present(name).value());
  // The executable alone, quoted because of the spaces: no arguments.
  EXPECT_EQ(read_data(name), L"\"C:\\Program Files\\Tessvane Desktop\\tessvane.exe\"");

  // Enabling again rewrites the same value; it never adds a second one.
  ASSERT_TRUE(run_value_set(name, exe));
  EXPECT_EQ(read_data(name), L"\"C:\\Program Files\\Tessvane Desktop\\tessvane.exe\"");

  ASSERT_TRUE(run_value_remove(name));
  EXPECT_FALSE(run_value_present(name).value());
  EXPECT_EQ(read_data(name), L"<none>");
  // Disabling what is already off succeeds.
  EXPECT_TRUE(run_value_remove(name));
}

}  // namespace
}  // namespace tv::shell
