// The writer's exact bytes and the save's effects on disk.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <fstream>
#include <iterator>
#include <set>

#include "common/path_text.h"
#include "state/config.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
  return names;
}

const Config TWO_FOLDERS{
    "Living room",
    {Folder{"f1700000000123456700", "D:\\Videos", "Videos", true, 12, 3456789012345},
     Folder{"f1700000000999999900", "/home/u/Fil\xC3\xA9s", "Fil\xC3\xA9s", false, 0, 0}},
    "1.0.8"};

TEST(ConfigWriter, DefaultsAreTheFiveLines) {
  EXPECT_EQ(serialize_config(Config{"Tessvane Host", {}, std::nullopt}),
            "{\n"
            "  \"device_name\": \"Tessvane Host\",\n"
            "  \"folders\": [],\n"
            "  \"release_notes_seen\": null\n"
            "}");
}

TEST(ConfigWriter, FoldersLayout) {
  EXPECT_EQ(serialize_config(TWO_FOLDERS),
            "{\n"
            "  \"device_name\": \"Living room\",\n"
            "  \"folders\": [\n"
            "    {\n"
            "      \"id\": \"f1700000000123456700\",\n"
            "      \"path\": \"D:\\\\Videos\",\n"
            "      \"name\": \"Videos\",\n"
            "      \"enabled\": true,\n"
            "      \"video_count\": 12,\n"
            "      \"total_size\": 3456789012345\n"
            "    },\n"
            "    {\n"
            "      \"id\": \"f1700000000999999900\",\n"
            "      \"path\": \"/home/u/Fil\xC3\xA9s\",\n"
            "      \"name\": \"Fil\xC3\xA9s\",\n"
            "      \"enabled\": false,\n"
            "      \"video_count\": 0,\n"
            "      \"total_size\": 0\n"
            "    }\n"
            "  ],\n"
            "  \"release_notes_seen\": \"1.0.8\"\n"
            "}");
}

TEST(ConfigWriter, StringEscapes) {
  const Config config{std::string("q\"b\\s/\b\f\n\r\t\x01\x1F\x7F \xE2\x82\xAC", 18), {}, std::nullopt};
  EXPECT_EQ(serialize_config(config),
            "{\n  \"device_name\": \"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7F \xE2\x82\xAC\",\n"
            "  \"folders\": [],\n  \"release_notes_seen\": null\n}");
}

TEST(ConfigWriter, LargestNumbersAndRoundTrip) {
  Config config = TWO_FOLDERS;
  config.folders[0].video_count = 4294967295u;
  config.folders[0].total_size = 18446744073709551615ull;
  const std::string text = serialize_config(config);
  EXPECT_NE(text.find("\"video_count\": 4294967295,"), std::string::npos);
  EXPECT_NE(text.find("\"total_size\": 18446744073709551615\n"), std::string::npos);
  EXPECT_EQ(parse_config(text), config);
}

TEST(ConfigWriter, TextThatIsNotUtf8IsMadeLoadable) {
  const Config config{"bad \xFF name", {}, std::nullopt};
  const auto loaded = parse_config(serialize_config(config));
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->device_name, "bad \xEF\xBF\xBD name");
}

TEST(ConfigSave, CreatesTheMissingFolderAndWritesTheLayout) {
  test::TempDir temp;
  const fs::path file = temp.path() / "a" / "b" / "config.json";
  ASSERT_TRUE(save_config(file, TWO_FOLDERS));
  EXPECT_EQ(read_file(file), serialize_config(TWO_FOLDERS));
  EXPECT_EQ(names_in(file.parent_path()), std::set<std::string>{"config.json"}) << "no temporary file is left";
  EXPECT_EQ(load_config(file), TWO_FOLDERS);
}

#ifdef _WIN32
TEST(ConfigSave, ReplacesAnExistingFile) {
  test::TempDir temp;
  const fs::path file = temp.path() / "config.json";
  write_file(file, "{ unknown keys and junk that a save replaces ");
  ASSERT_TRUE(save_config(file, TWO_FOLDERS));
  EXPECT_EQ(read_file(file), serialize_config(TWO_FOLDERS));
  EXPECT_EQ(names_in(temp.path()), std::set<std::string>{"config.json"});
}

TEST(ConfigSave, ReadOnlyFileKeepsItsContent) {
  test::TempDir temp;
  const fs::path file = temp.path() / "config.json";
  const std::string old = serialize_config(Config{"Old", {}, std::nullopt});
  write_file(file, old);
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(save_config(file, TWO_FOLDERS));
  EXPECT_EQ(read_file(file), old);
  EXPECT_EQ(names_in(temp.path()), std::set<std::string>{"config.json"});
  SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST(ConfigSave, NonAsciiFolder) {
  test::TempDir temp;
  const fs::path file = temp.path() / fs::path(u8"Caf\u00E9 \u65E5") / "config.json";
  ASSERT_TRUE(save_config(file, TWO_FOLDERS));
  EXPECT_EQ(load_config(file), TWO_FOLDERS);
}
#else
TEST(ConfigSave, ReplacesAnExistingFileAndKeepsItsMode) {
  test::TempDir temp;
  const fs::path file = temp.path() / "config.json";
  write_file(file, "{ unknown keys and junk that a save replaces ");
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  ASSERT_TRUE(save_config(file, TWO_FOLDERS));
  EXPECT_EQ(read_file(file), serialize_config(TWO_FOLDERS));
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(names_in(temp.path()), std::set<std::string>{"config.json"});
}

TEST(ConfigSave, ReadOnlyFileKeepsItsContent) {
  // No write permission for anyone: kept even when the test runs as root.
  test::TempDir temp;
  const fs::path file = temp.path() / "config.json";
  const std::string old = serialize_config(Config{"Old", {}, std::nullopt});
  write_file(file, old);
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(save_config(file, TWO_FOLDERS));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "settings file " + path_text(file) + " is not saved: it is read-only; the change is kept in memory\n");
  EXPECT_EQ(read_file(file), old);
  EXPECT_EQ(names_in(temp.path()), std::set<std::string>{"config.json"});
}

TEST(ConfigSave, WritableFileInAFolderWeMayNotWriteIsLeftAsItIs) {
  // No temporary file can be made beside it, and a rewrite in place could
  // cut it short: the save is refused, and one line says why. Needs a user
  // that permission bits stop: "nobody" when the test runs as root.
  test::TempDir temp;
  const fs::path folder = temp.path() / "app";
  fs::create_directories(folder);
  const fs::path file = folder / "config.json";
  write_file(file, "old");
  ASSERT_EQ(chmod(file.c_str(), 0666), 0);
  ASSERT_EQ(chmod(temp.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  std::string line;
  {
    const test::AsNobody nobody;
    ASSERT_TRUE(nobody.active() || geteuid() != 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(save_config(file, TWO_FOLDERS));
    line = testing::internal::GetCapturedStderr();
  }
  EXPECT_EQ(read_file(file), "old");
  EXPECT_EQ(line, "settings file " + path_text(file) + " is not saved: Cannot create a temporary file in " +
                      path_text(folder) + ": Permission denied; the change is kept in memory\n");
  EXPECT_EQ(names_in(folder), std::set<std::string>{"config.json"});
}

TEST(ConfigSave, NewFileFollowsTheUmask) {
  test::TempDir temp;
  const fs::path file = temp.path() / "config.json";
  const mode_t old_mask = umask(027);
  ASSERT_TRUE(save_config(file, TWO_FOLDERS));
  umask(old_mask);
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

#endif

TEST(ConfigSave, FailedReplaceLeavesNoTemporaryFile) {
  // config.json is a non-empty folder: the rename fails, nothing else changes.
  test::TempDir temp;
  const fs::path file = temp.path() / "config.json";
  fs::create_directories(file / "inside");
  EXPECT_FALSE(save_config(file, TWO_FOLDERS));
  EXPECT_TRUE(fs::is_directory(file / "inside"));
  EXPECT_EQ(names_in(temp.path()), std::set<std::string>{"config.json"});
}

#ifndef _WIN32
// Wine makes no symbolic links.
TEST(ConfigSave, LinkedFileHasItsTargetReplaced) {
  test::TempDir temp;
  fs::create_directories(temp.path() / "dotfiles");
  const fs::path target = temp.path() / "dotfiles" / "tessvane.json";
  write_file(target, "old");
  const fs::path file = temp.path() / "config.json";
  fs::create_symlink(target, file);
  ASSERT_TRUE(save_config(file, TWO_FOLDERS));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file)));
  EXPECT_EQ(read_file(target), serialize_config(TWO_FOLDERS));
}
#endif

TEST(ConfigLoad, MissingFileGivesDefaultsAndCreatesNothing) {
  test::TempDir temp;
  const fs::path file = temp.path() / "app" / "config.json";
  EXPECT_EQ(load_config(file), default_config());
  EXPECT_FALSE(fs::exists(temp.path() / "app"));
}

TEST(ConfigLoad, InvalidFileGivesDefaultsAndKeepsItsBytes) {
  test::TempDir temp;
  const fs::path file = temp.path() / "config.json";
  const std::string damaged = R"({"device_name":"a","device_name":"b","folders":[]})";
  write_file(file, damaged);
  EXPECT_EQ(load_config(file), default_config());
  EXPECT_EQ(read_file(file), damaged);
}

TEST(ConfigLoad, DirectoryInPlaceOfTheFileGivesDefaults) {
  test::TempDir temp;
  fs::create_directories(temp.path() / "config.json");
  EXPECT_EQ(load_config(temp.path() / "config.json"), default_config());
}

#ifndef _WIN32
TEST(ConfigLoad, RemovesStaleTemporaryFilesOfAnInterruptedSave) {
  test::TempDir temp;
  const fs::path file = temp.path() / "config.json";
  ASSERT_TRUE(save_config(file, TWO_FOLDERS));
  // What a save killed before its rename leaves, and look-alikes that are not ours.
  const std::set<std::string> others{".config.json.Ab12", ".config.json.Ab12Cd3", ".config.json.Ab-2Cd",
                                     "config.json.Ab12Cd", ".other.json.Ab12Cd", ".config.json.fresh1"};
  for (const std::string& name : others) write_file(temp.path() / name, "x");
  write_file(temp.path() / ".config.json.Ab12Cd", serialize_config(TWO_FOLDERS));
  write_file(temp.path() / ".config.json.000000", "partial");
  fs::create_directories(temp.path() / ".config.json.Dir123");
  fs::create_symlink(file, temp.path() / ".config.json.Lnk123");
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& entry : fs::directory_iterator(temp.path()))
    if (entry.path().filename() != ".config.json.fresh1" && !entry.is_symlink()) fs::last_write_time(entry.path(), old);

  EXPECT_EQ(load_config(file), TWO_FOLDERS);
  std::set<std::string> expected = others;  // a young one may be another copy's save in progress
  expected.insert({"config.json", ".config.json.Dir123", ".config.json.Lnk123"});
  EXPECT_EQ(names_in(temp.path()), expected);
}
#else
TEST(ConfigLoad, RemovesStaleTemporaryFilesOfAnInterruptedSave) {
  // The save's temporary files are named by the system: "tvc" + 1-4 hex digits + ".tmp".
  test::TempDir temp;
  const fs::path file = temp.path() / "config.json";
  ASSERT_TRUE(save_config(file, TWO_FOLDERS));
  const std::set<std::string> others{"tvc12345.tmp", "tvcXY.tmp", "tvc1.txt", "xtvc1.tmp", "tvcA1B2.tmp.bak",
                                     "tvcbeef.tmp"};
  for (const std::string& name : others) write_file(temp.path() / name, "x");
  write_file(temp.path() / "tvc1A2.tmp", serialize_config(TWO_FOLDERS));
  write_file(temp.path() / "TVCFFFF.TMP", "partial");
  fs::create_directories(temp.path() / "tvc9.tmp");
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& entry : fs::directory_iterator(temp.path()))
    if (entry.path().filename() != "tvcbeef.tmp" && entry.is_regular_file()) fs::last_write_time(entry.path(), old);

  EXPECT_EQ(load_config(file), TWO_FOLDERS);
  std::set<std::string> expected = others;  // a young one may be another copy's save in progress
  expected.insert({"config.json", "tvc9.tmp"});
  EXPECT_EQ(names_in(temp.path()), expected);
}
#endif

}  // namespace
}  // namespace tv
