// The loader's strict rules: anything but a fully valid file gives nullopt.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "state/config.h"

namespace tv {
namespace {

constexpr const char* FOLDER =
    R"({"id":"f1","path":"D:\\Videos","name":"Videos","enabled":true,"video_count":3,"total_size":12})";

std::string with_folder_field(const std::string& key, const std::string& value) {
  std::string folder = R"({"id":"f1","path":"p","name":"n","enabled":true,"video_count":1,"total_size":2})";
  const std::string quoted = "\"" + key + "\":";
  const size_t at = folder.find(quoted);
  const size_t end = folder.find_first_of(",}", at);
  folder.replace(at, end - at, quoted + value);
  return R"({"device_name":"PC","folders":[)" + folder + "]}";
}

// "duplicate key in a folder" -> "duplicate_key_in_a_folder"
std::string test_name(const char* why) {
  std::string name;
  for (const char* c = why; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
}

struct Rejected {
  const char* why;
  std::string text;
};

class Rejects : public ::testing::TestWithParam<Rejected> {};

TEST_P(Rejects, GivesNothing) { EXPECT_FALSE(parse_config(GetParam().text).has_value()) << GetParam().why; }

INSTANTIATE_TEST_SUITE_P(
    Loader, Rejects,
    ::testing::Values(
        Rejected{"byte-order mark", "\xEF\xBB\xBF{\"device_name\":\"a\",\"folders\":[]}"},
        Rejected{"empty file", ""},
        Rejected{"only white space", " \n\t"},
        Rejected{"trailing comma in object", R"({"device_name":"a","folders":[],})"},
        Rejected{"trailing comma in array", R"({"device_name":"a","folders":[)" + std::string(FOLDER) + ",]}"},
        Rejected{"line comment", "{\"device_name\":\"a\", // name\n\"folders\":[]}"},
        Rejected{"block comment", R"({"device_name":"a",/* x */"folders":[]})"},
        Rejected{"text after the value", R"({"device_name":"a","folders":[]} x)"},
        Rejected{"second value", R"({"device_name":"a","folders":[]}{})"},
        Rejected{"NUL after the value", std::string(R"({"device_name":"a","folders":[]})") + '\0'},
        Rejected{"form feed is not JSON white space", "\f{\"device_name\":\"a\",\"folders\":[]}"},
        Rejected{"invalid UTF-8 in a string", "{\"device_name\":\"a\xFF\",\"folders\":[]}"},
        Rejected{"overlong UTF-8", "{\"device_name\":\"\xC0\xAF\",\"folders\":[]}"},
        Rejected{"encoded surrogate", "{\"device_name\":\"\xED\xA0\x80\",\"folders\":[]}"},
        Rejected{"escaped unpaired surrogate", R"({"device_name":"\ud800","folders":[]})"},
        Rejected{"raw control character", "{\"device_name\":\"a\tb\",\"folders\":[]}"},
        Rejected{"duplicate top-level key", R"({"device_name":"a","device_name":"b","folders":[]})"},
        Rejected{"duplicate key in a folder",
                 R"({"device_name":"a","folders":[{"id":"f1","id":"f2","path":"p","name":"n","enabled":true,"video_count":1,"total_size":2}]})"},
        Rejected{"duplicate key deep inside an unknown value",
                 R"({"device_name":"a","folders":[],"x":[{"k":{"z":1,"z":2}}]})"},
        Rejected{"duplicate unknown key", R"({"device_name":"a","folders":[],"x":1,"x":1})"},
        Rejected{"missing device_name", R"({"folders":[]})"},
        Rejected{"missing folders", R"({"device_name":"a"})"},
        Rejected{"keys are case-sensitive", R"({"Device_name":"a","folders":[]})"},
        Rejected{"device_name null", R"({"device_name":null,"folders":[]})"},
        Rejected{"device_name number", R"({"device_name":5,"folders":[]})"},
        Rejected{"folders an object", R"({"device_name":"a","folders":{}})"},
        Rejected{"folders null", R"({"device_name":"a","folders":null})"},
        Rejected{"release_notes_seen number", R"({"device_name":"a","folders":[],"release_notes_seen":1})"},
        Rejected{"release_notes_seen false", R"({"device_name":"a","folders":[],"release_notes_seen":false})"},
        Rejected{"top level a string", R"("a")"},
        Rejected{"top level null", "null"},
        Rejected{"video_count -1", with_folder_field("video_count", "-1")},
        Rejected{"video_count -0", with_folder_field("video_count", "-0")},
        Rejected{"video_count 2^32", with_folder_field("video_count", "4294967296")},
        Rejected{"video_count 3.0", with_folder_field("video_count", "3.0")},
        Rejected{"video_count 1e2", with_folder_field("video_count", "1e2")},
        Rejected{"video_count as text", with_folder_field("video_count", "\"3\"")},
        Rejected{"total_size 2^64", with_folder_field("total_size", "18446744073709551616")},
        Rejected{"total_size fraction", with_folder_field("total_size", "1.5")},
        Rejected{"total_size null", with_folder_field("total_size", "null")},
        Rejected{"enabled 1", with_folder_field("enabled", "1")},
        Rejected{"enabled as text", with_folder_field("enabled", "\"true\"")},
        Rejected{"id number", with_folder_field("id", "1")},
        Rejected{"path null", with_folder_field("path", "null")},
        Rejected{"folder missing a key",
                 R"({"device_name":"a","folders":[{"id":"f1","path":"p","name":"n","enabled":true,"video_count":1}]})"},
        Rejected{"folder a string", R"({"device_name":"a","folders":["f1"]})"},
        Rejected{"config array too short", R"(["a"])"},
        Rejected{"config array too long", R"(["a",[],null,1])"},
        Rejected{"config array wrong type", R"([[],"a"])"},
        Rejected{"config array bad third element", R"(["a",[],7])"},
        Rejected{"folder array too short", R"(["a",[["f1","p","n",true,1]]])"},
        Rejected{"folder array too long", R"(["a",[["f1","p","n",true,1,2,3]]])"},
        Rejected{"folder array out of order", R"(["a",[["f1","p","n",1,true,2]]])"},
        Rejected{"one bad folder among good ones",
                 R"({"device_name":"a","folders":[)" + std::string(FOLDER) + "," +
                     R"({"id":"f2","path":"p","name":"n","enabled":1,"video_count":1,"total_size":2}]})"}),
    [](const auto& param_info) { return test_name(param_info.param.why); });

struct Accepted {
  const char* why;
  std::string text;
  Config expected;
};

class Accepts : public ::testing::TestWithParam<Accepted> {};

TEST_P(Accepts, LoadsExactly) {
  const auto loaded = parse_config(GetParam().text);
  ASSERT_TRUE(loaded.has_value()) << GetParam().why;
  EXPECT_EQ(*loaded, GetParam().expected) << GetParam().why;
}

const Folder VIDEOS{"f1", "D:\\Videos", "Videos", true, 3, 12};

INSTANTIATE_TEST_SUITE_P(
    Loader, Accepts,
    ::testing::Values(
        Accepted{"the written defaults",
                 "{\n  \"device_name\": \"Tessvane Host\",\n  \"folders\": [],\n  \"release_notes_seen\": null\n}",
                 Config{"Tessvane Host", {}, std::nullopt}},
        Accepted{"release_notes_seen missing", R"({"device_name":"a","folders":[]})", Config{"a", {}, std::nullopt}},
        Accepted{"release_notes_seen given", R"({"device_name":"a","folders":[],"release_notes_seen":"1.0.8"})",
                 Config{"a", {}, "1.0.8"}},
        Accepted{"empty device name kept", R"({"device_name":"","folders":[]})", Config{"", {}, std::nullopt}},
        Accepted{"keys in any order", R"({"folders":[],"release_notes_seen":null,"device_name":"a"})",
                 Config{"a", {}, std::nullopt}},
        Accepted{"JSON white space around the value", " \t\r\n{\"device_name\":\"a\",\"folders\":[]}\r\n\t ",
                 Config{"a", {}, std::nullopt}},
        Accepted{"one folder", R"({"device_name":"a","folders":[)" + std::string(FOLDER) + "]}",
                 Config{"a", {VIDEOS}, std::nullopt}},
        Accepted{"unknown keys skipped at every level",
                 R"({"x":{"y":[1,2.5,-3,null,{"z":"w"}]},"device_name":"a","folders":[{"id":"f1","extra":[],"path":"D:\\Videos","name":"Videos","enabled":true,"video_count":3,"total_size":12}],"z":-1e9})",
                 Config{"a", {VIDEOS}, std::nullopt}},
        Accepted{"the same key in different objects",
                 R"({"device_name":"a","folders":[],"k":{"device_name":1},"j":{"device_name":2}})",
                 Config{"a", {}, std::nullopt}},
        Accepted{"array form", R"(["Name",[]])", Config{"Name", {}, std::nullopt}},
        Accepted{"array form with a version", R"(["Name",[],"2.0"])", Config{"Name", {}, "2.0"}},
        Accepted{"array form with null", R"(["Name",[],null])", Config{"Name", {}, std::nullopt}},
        Accepted{"folder in array form", R"({"device_name":"a","folders":[["f1","D:\\Videos","Videos",true,3,12]]})",
                 Config{"a", {VIDEOS}, std::nullopt}},
        Accepted{"largest counts",
                 R"({"device_name":"a","folders":[["f","p","n",false,4294967295,18446744073709551615]]})",
                 Config{"a", {Folder{"f", "p", "n", false, 4294967295u, 18446744073709551615ull}}, std::nullopt}},
        Accepted{"zero counts", R"({"device_name":"a","folders":[["f","p","n",false,0,0]]})",
                 Config{"a", {Folder{"f", "p", "n", false, 0, 0}}, std::nullopt}},
        Accepted{"escapes and UTF-8",
                 R"({"device_name":"\u00e9\ud83d\ude00 \"q\" \\ \/ \n","folders":[]})",
                 Config{"\xC3\xA9\xF0\x9F\x98\x80 \"q\" \\ / \n", {}, std::nullopt}},
        Accepted{"raw UTF-8", "{\"device_name\":\"Wohnzimmer-PC \xE2\x9C\x93\",\"folders\":[]}",
                 Config{"Wohnzimmer-PC \xE2\x9C\x93", {}, std::nullopt}}),
    [](const auto& param_info) { return test_name(param_info.param.why); });

}  // namespace
}  // namespace tv
