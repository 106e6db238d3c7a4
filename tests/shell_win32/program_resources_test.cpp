// The resources that Windows reads from the program before it runs: the
// application manifest (supported systems, long paths, the common controls
// of the visual style, DPI left to the program) and the version information,
// in the real program and in its test build alike.
#include "app_under_test.h"  // first: it includes winsock2.h before windows.h

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tv::test {
namespace {

const wchar_t* const PROGRAMS[] = {L"tessvane.exe", L"tessvane_headless.exe"};

// Resource 1 of type RT_MANIFEST (24), or nothing.
std::string manifest_of(const std::filesystem::path& program) {
  const HMODULE image =
      LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!image) return std::string();
  std::string text;
  if (const HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
    const HGLOBAL loaded = LoadResource(image, found);
    const DWORD size = SizeofResource(image, found);
    if (loaded && size) text.assign(static_cast<const char*>(LockResource(loaded)), size);
  }
  FreeLibrary(image);
  return text;
}

std::wstring version_value(const std::filesystem::path& program, const wchar_t* name) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(program.c_str(), &ignored);
  if (size == 0) return std::wstring();
  std::vector<char> info(size);
  if (!GetFileVersionInfoW(program.c_str(), 0, size, info.data())) return std::wstring();
  void* value = nullptr;
  UINT length = 0;
  const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || length == 0) return std::wstring();
  return std::wstring(static_cast<const wchar_t*>(value));
}

// The text between <tag ...> and </tag> (the first such element), or "" when it is missing.
std::string element_text(const std::string& xml, const std::string& tag) {
  const size_t open = xml.find("<" + tag);
  if (open == std::string::npos) return std::string();
  const size_t start = xml.find('>', open);
  const size_t end = xml.find("</" + tag + ">", start);
  if (start == std::string::npos || end == std::string::npos) return std::string();
  return xml.substr(start + 1, end - start - 1);
}

TEST(ProgramResources, ManifestAndCopyright) {
  for (const wchar_t* name : PROGRAMS) {
    const std::filesystem::path program = own_folder() / name;
    SCOPED_TRACE(program.string());
    const std::string manifest = manifest_of(program);
    ASSERT_FALSE(manifest.empty()) << "no application manifest";
    EXPECT_EQ(manifest.find("<?xml"), 0u);
    EXPECT_NE(manifest.find("<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"),
              std::string::npos);
    // Windows 10 and 11.
    EXPECT_NE(manifest.find("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"), std::string::npos);
    EXPECT_NE(manifest.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"),
              std::string::npos);
    EXPECT_EQ(element_text(manifest, "longPathAware"), "true");
    const std::string controls = element_text(manifest, "dependentAssembly");
    EXPECT_NE(controls.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos)
        << controls;
    EXPECT_NE(controls.find("publicKeyToken=\"6595b64144ccf1df\""), std::string::npos) << controls;
    // The program sets its DPI awareness itself; a manifest entry would make that call fail.
    EXPECT_EQ(manifest.find("dpiAware"), std::string::npos);
    EXPECT_EQ(manifest.find("dpiAwareness"), std::string::npos);

    EXPECT_EQ(version_value(program, L"LegalCopyright"), L"Copyright \u00A9 Quillory Systems");
    EXPECT_EQ(version_value(program, L"CompanyName"), L"Quillory Systems");
  }
}

}  // namespace
}  // namespace tv::test
