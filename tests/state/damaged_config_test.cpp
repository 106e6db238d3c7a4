// A config.json that is there but does not load: the real loader on real
// files keeps the bytes beside it, says so in one line, and gives the defaults.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "state/config.h"
#include "state/damaged_config.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace tv {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::write_file;

const std::string GOOD =
    "{\n  \"device_name\": \"Den\",\n  \"folders\": [\n    {\n      \"id\": \"f1700000000123456700\",\n"
    "      \"path\": \"/home/u/Films\",\n      \"name\": \"Films\",\n      \"enabled\": true,\n"
    "      \"video_count\": 12,\n      \"total_size\": 3456789012\n    }\n  ],\n  \"release_notes_seen\": null\n}";

// Replaces only the first occurrence of `from`. `from` must occur in `text`, since `find` would
// otherwise give npos and `std::string::replace` would throw `std::out_of_range`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  return text.replace(text.find(from), from.size(), to);
}

// Directory iteration order is unspecified. Sorting lets two listings of the same folder compare
// equal.
std::vector<fs::path> kept_copies(const fs::path& folder) {
  std::vector<fs::path> copies;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().starts_with("config.json.damaged-")) copies.push_back(entry.path());
  std::sort(copies.begin(), copies.end());
  return copies;
}

// load_config with what it writes on standard error.
std::pair<Config, std::string> load_noting(const fs::path& file) {
  // Capturing must start before the load and be read after it. The returned string then holds
  // everything the load printed, or is empty if it printed nothing.
  testing::internal::CaptureStderr();
  Config config = load_config(file);
  return {std::move(config), testing::internal::GetCapturedStderr()};
}

// One case: `what` names the test instance, `bytes` is written as config.json, and `why` must
// appear word for word in the printed line.
struct Damaged {
  const char* what;
  std::string bytes;
  std::string why;  // the reason the line gives
};

class DamagedFile : public testing::TestWithParam<Damaged> {};

// Follows one damaged file through a first load, a second load and a first save, checking the kept
// copy after each.
TEST_P(DamagedFile, IsKeptBesideWithOneLineAndTheDefaultsAreUsed) {
  const Damaged& c = GetParam();
  ASSERT_TRUE(parse_config(GOOD).has_value());
  test::TempDir temp;
  const fs::path file = temp.path() / "config.json";
  write_file(file, c.bytes);

  const auto [config, line] = load_noting(file);
  EXPECT_EQ(config, default_config());
  // A failed load must leave config.json byte for byte as it was.
  EXPECT_EQ(read_file(file), c.bytes) << "loading writes nothing back";
  const auto copies = kept_copies(temp.path());
  ASSERT_EQ(copies.size(), 1u);
  // The copy's name is the prefix plus a UTC time in whole seconds, such as the `first` name built
  // in AnEarlierCopyIsNeverReplaced.
  EXPECT_TRUE(std::regex_match(copies[0].filename().string(), std::regex(R"(config\.json\.damaged-\d{8}T\d{6}Z)")))
      << copies[0];
  EXPECT_TRUE(read_file(copies[0]) == c.bytes) << "the copy holds the file's bytes";
  // The exact single line, ending in a newline, naming the file, the reason, the copy's path and
  // the fallback.
  EXPECT_EQ(line, "settings file " + file.string() + " cannot be loaded: " + c.why + "; its content is kept in " +
                      copies[0].string() + "; the default settings are used\n");

  // The next start finds the same bytes already kept: no second copy.
  EXPECT_EQ(load_noting(file).first, default_config());
  // The copy is found by its content, so the second load adds nothing and the sorted listing is
  // unchanged.
  EXPECT_EQ(kept_copies(temp.path()), copies);

  // The first save replaces config.json; the copy stays.
  ASSERT_TRUE(save_config(file, config));
  // Saving the defaults makes the file loadable again, and the reload returns the same settings.
  EXPECT_EQ(load_config(file), config);
  EXPECT_EQ(kept_copies(temp.path()), copies);
  EXPECT_TRUE(read_file(copies[0]) == c.bytes);
}

// For example, `repeated("ab", 3)` gives "ababab", and zero times gives "".
std::string repeated(const std::string& text, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += text;
  return out;
}

// Gives `depth` nested arrays, for example `nested(3)` is "[[[]]]".
std::string nested(size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

INSTANTIATE_TEST_SUITE_P(
    Loader, DamagedFile,
    testing::Values(
        Damaged{"truncated", GOOD.substr(0, GOOD.size() / 2), "it is not valid JSON at byte 129"},
        Damaged{"enabled_tru", replaced(GOOD, "true", "tru"), "it is not valid JSON at byte 158"},
        Damaged{"Latin1_byte", replaced(GOOD, "Films\",\n      \"en", "Fil\xE9s\",\n      \"en"), "it is not UTF-8 text"},
        Damaged{"byte_order_mark", "\xEF\xBB\xBF" + GOOD, "it starts with a byte-order mark"},
        Damaged{"duplicate_key", replaced(GOOD, "\"name\"", "\"path\""),
                "the key \"path\" appears twice in one object"},
        // Shown escaped and cut short, so the message stays one short line.
        Damaged{"duplicate_long_key",
                "{\"a\\nb" + std::string(100, 'x') + "\":1,\"a\\nb" + std::string(100, 'x') + "\":1}",
                "the key \"a\\nb" + std::string(37, 'x') + "...\" appears twice in one object"},
        // Cut before a character, not through it.
        Damaged{"duplicate_long_accented_key", "{\"a" + repeated("\xC3\xA9", 30) + "\":1,\"a" + repeated("\xC3\xA9", 30) + "\":1}",
                "the key \"a" + repeated("\xC3\xA9", 19) + "...\" appears twice in one object"},
        Damaged{"NUL_bytes", std::string(4096, '\0'), "it holds a NUL byte"},  // what a crash can leave
        Damaged{"wrong_type", replaced(GOOD, ": 12", ": -12"), "a setting is missing or has the wrong type"},
        Damaged{"deep_nesting", "{\"device_name\":\"a\",\"folders\":[],\"x\":" + nested(400000) + "}",
                "it nests deeper than 64 levels"},
        Damaged{"huge", std::string(MAX_CONFIG_BYTES + 1, '['), "it is larger than 8 MiB"},
        Damaged{"empty", "", "it is not valid JSON at byte 1"}),
    [](const auto& param_info) { return std::string(param_info.param.what); });

// The outer object is one level and `nested(d)` adds d more. So `at_limit` nests exactly
// MAX_CONFIG_DEPTH deep and `past` one level deeper.
TEST(DamagedFile, NestingUpToTheLimitLoads) {
  const std::string at_limit = "{\"device_name\":\"a\",\"folders\":[],\"x\":" + nested(MAX_CONFIG_DEPTH - 1) + "}";
  EXPECT_TRUE(parse_config(at_limit).has_value());
  const std::string past = "{\"device_name\":\"a\",\"folders\":[],\"x\":" + nested(MAX_CONFIG_DEPTH) + "}";
  EXPECT_FALSE(parse_config(past).has_value());
  // The limit is on the size, not on the file being large: this one loads.
  std::string big = GOOD;
  // The inserted text is 6 bytes of `"x": "`, N letters and 3 bytes of `",` plus a newline, so N +
  // 9 bytes. With N = MAX_CONFIG_BYTES - GOOD.size() - 9, the result is exactly MAX_CONFIG_BYTES.
  big.insert(big.find("\"device_name\""), "\"x\": \"" + std::string(MAX_CONFIG_BYTES - GOOD.size() - 9, 'a') + "\",\n");
  ASSERT_EQ(big.size(), MAX_CONFIG_BYTES);
  EXPECT_TRUE(parse_config(big).has_value());
  // One byte past the limit is refused, even though the extra byte is only trailing whitespace.
  EXPECT_FALSE(parse_config(big + " ").has_value());
}

TEST(DamagedFile, MissingOrValidFileKeepsNothingAndSaysNothing) {
  test::TempDir temp;
  const fs::path file = temp.path() / "config.json";
  // A missing file gives the defaults and prints nothing.
  EXPECT_EQ(load_noting(file), std::make_pair(default_config(), std::string()));
  write_file(file, GOOD);
  EXPECT_EQ(load_noting(file), std::make_pair(*parse_config(GOOD), std::string()));
  EXPECT_TRUE(kept_copies(temp.path()).empty());
}

TEST(DamagedFile, AnEarlierCopyIsNeverReplaced) {
  test::TempDir temp;
  const fs::path file = temp.path() / "config.json";
  // The milliseconds do not appear in the copy's name, as `first` shows.
  const auto when = std::chrono::sys_days{std::chrono::year{2026} / 12 / 17} + std::chrono::hours(9) +
                    std::chrono::minutes(45) + std::chrono::seconds(12) + std::chrono::milliseconds(700);
  const fs::path first = temp.path() / "config.json.damaged-20261217T094512Z";
  // Other damaged contents kept in the same second, by this start and others.
  for (const std::string& bytes : {std::string("{"), std::string("[["), std::string("nul")}) {
    write_file(file, bytes);
    const auto copy = keep_damaged_copy(file, when);
    ASSERT_TRUE(copy) << copy.error();
  }
  EXPECT_EQ(kept_copies(temp.path()),
            (std::vector<fs::path>{first, fs::path(first) += "-2", fs::path(first) += "-3"}));
  EXPECT_EQ(read_file(first), "{");
  EXPECT_EQ(read_file(fs::path(first) += "-2"), "[[");
  EXPECT_EQ(read_file(fs::path(first) += "-3"), "nul");
  // The same bytes again: the copy already there is named, nothing is added.
  write_file(file, "[[");
  // A day later, the same bytes as the "-2" copy are matched by content. The existing path is
  // returned and no new file is written.
  const auto again = keep_damaged_copy(file, when + std::chrono::hours(24));
  ASSERT_TRUE(again);
  EXPECT_EQ(again.value(), fs::path(first) += "-2");
  EXPECT_EQ(kept_copies(temp.path()).size(), 3u);
}

TEST(DamagedFile, NoCopyPossibleIsSaidInTheLine) {
  test::TempDir temp;
  // A directory where config.json should be is not a regular file, so there is nothing to copy.
  // The line gives both reasons.
  fs::create_directories(temp.path() / "config.json");
  const auto [config, line] = load_noting(temp.path() / "config.json");
  EXPECT_EQ(config, default_config());
  EXPECT_EQ(line, "settings file " + (temp.path() / "config.json").string() +
                      " cannot be loaded: it is not a regular file; no copy of it could be kept: there is no file "
                      "to copy; the default settings are used\n");
  EXPECT_EQ(kept_copies(temp.path()).size(), 0u);
}

}  // namespace
}  // namespace tv
