#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/dialog_options.h"
#include "shell/shell.h"

namespace tv::shell {
namespace {

using nlohmann::json;

TEST(DialogOptions, OpenOptionsWithTheirDefaults) {
  struct Case {
    const char* args;
    bool directory;
    bool multiple;
    const char* title;
    std::optional<std::string> default_path;
    std::vector<FileFilter> filters;
  };
  const Case cases[] = {
      {R"({})", false, false, "Choose a file", std::nullopt, {}},
      {R"({"options": {}})", false, false, "Choose a file", std::nullopt, {}},
      // A folder chooser takes no filters.
      {R"({"options": {"directory": true, "multiple": true, "filters": [{"name": "V", "extensions": ["mp4"]}]}})",
       true, true, "Choose a folder", std::nullopt, {}},
      // A title or path that is not text is left out, not refused.
      {R"({"options": {"title": 5, "defaultPath": ["/x"]}})", false, false, "Choose a file", std::nullopt, {}},
      {R"({"options": {"title": "Pick", "defaultPath": "/home/u/Videos",
           "filters": [{"name": "Videos", "extensions": ["mp4", "MKV"]}, {"extensions": ["*"]}, {}]}})",
       false, false, "Pick", "/home/u/Videos",
       {{"Videos", {"mp4", "MKV"}}, {"", {"*"}}, {"", {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto options = read_open_dialog_options(json::parse(c.args));
    ASSERT_TRUE(options) << options.error();
    EXPECT_EQ(options.value().directory, c.directory);
    EXPECT_EQ(options.value().multiple, c.multiple);
    EXPECT_EQ(options.value().title, c.title);
    EXPECT_EQ(options.value().default_path, c.default_path);
    ASSERT_EQ(options.value().filters.size(), c.filters.size());
    for (size_t i = 0; i < c.filters.size(); ++i) {
      EXPECT_EQ(options.value().filters[i].name, c.filters[i].name);
      EXPECT_EQ(options.value().filters[i].extensions, c.filters[i].extensions);
    }
  }
}

TEST(DialogOptions, MistypedOpenOptionsAreTheBridgesArgumentError) {
  for (const char* args : {R"({"options": null})", R"({"options": 3})", R"({"options": {"multiple": "yes"}})",
                           R"({"options": {"filters": [5]}})",
                           R"({"options": {"filters": [{"extensions": "mp4"}]}})",
                           R"({"options": {"filters": [{"name": 1}]}})"}) {
    SCOPED_TRACE(args);
    auto options = read_open_dialog_options(json::parse(args));
    ASSERT_FALSE(options);
    EXPECT_TRUE(options.error().starts_with("invalid args `options` for command `plugin:dialog|open`: "))
        << options.error();
  }
}

TEST(DialogOptions, OpenAnswerForEachOutcome) {
  using Paths = std::optional<std::vector<std::string>>;
  struct Case {
    const char* what;
    Paths chosen;
    bool multiple;
    const char* answer;
  };
  const Case cases[] = {
      // Cancelled is null even where a list was asked for.
      {"cancelled", std::nullopt, false, "null"},
      {"cancelled, multiple", std::nullopt, true, "null"},
      {"accepted with nothing", Paths{std::vector<std::string>{}}, false, "null"},
      {"accepted with nothing, multiple", Paths{std::vector<std::string>{}}, true, "[]"},
      {"one", Paths{{"/v/a b.mp4"}}, false, R"("/v/a b.mp4")"},
      {"one, multiple", Paths{{"/v/a b.mp4"}}, true, R"(["/v/a b.mp4"])"},
      {"several: the first", Paths{{"/v/1.mp4", "/v/2.mp4", "/v/3.mp4"}}, false, R"("/v/1.mp4")"},
      {"several, multiple", Paths{{"/v/1.mp4", "/v/2.mp4", "/v/3.mp4"}}, true,
       R"(["/v/1.mp4","/v/2.mp4","/v/3.mp4"])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(open_dialog_answer(c.chosen, c.multiple).dump(), c.answer);
  }
}

TEST(DialogOptions, MessageKindsButtonsAndErrors) {
  struct Case {
    const char* args;
    const char* title;
    MessageKind kind;
    MessageButtons buttons;
  };
  const Case cases[] = {
      {R"({"message": "Hi"})", "Tessvane", MessageKind::Info, MessageButtons::Ok},
      {R"({"message": "Hi", "title": null, "kind": null, "buttons": null})", "Tessvane", MessageKind::Info,
       MessageButtons::Ok},
      {R"({"message": "Hi", "title": "T", "kind": "warning", "buttons": "YesNo"})", "T", MessageKind::Warning,
       MessageButtons::YesNo},
      {R"({"message": "Hi", "kind": "error", "buttons": "OkCancel"})", "Tessvane", MessageKind::Error,
       MessageButtons::OkCancel},
      // Unknown names fall back rather than fail; the names are case-sensitive.
      {R"({"message": "Hi", "kind": "Warning", "buttons": "okcancel"})", "Tessvane", MessageKind::Info,
       MessageButtons::Ok},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto options = read_message_dialog_options(json::parse(c.args), "Tessvane");
    ASSERT_TRUE(options) << options.error();
    EXPECT_EQ(options.value().message, "Hi");
    EXPECT_EQ(options.value().title, c.title);
    EXPECT_EQ(options.value().kind, c.kind);
    EXPECT_EQ(options.value().buttons, c.buttons);
  }

  EXPECT_EQ(read_message_dialog_options(json::parse(R"({"title": "T"})"), "Tessvane").error(),
            "invalid args `message` for command `plugin:dialog|message`: "
            "command plugin:dialog|message missing required key message");
  // The first mistyped argument is named.
  auto wrong = read_message_dialog_options(json::parse(R"({"message": "Hi", "kind": 3, "buttons": 4})"), "T");
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().starts_with("invalid args `kind` for command `plugin:dialog|message`: "))
      << wrong.error();
}

TEST(TrayMenu, ItemsNeedAnIdUniqueInTheirMenu) {
  EXPECT_EQ(make_menu_item("", "Open", true, "").error(), "a menu item needs an id");
  auto open = make_menu_item("open", "Open Tessvane", true, "");
  auto quit = make_menu_item("quit", "Exit", false, "CmdOrCtrl+Q");
  ASSERT_TRUE(open && quit);
  EXPECT_FALSE(quit.value().enabled);
  EXPECT_EQ(quit.value().accelerator, "CmdOrCtrl+Q");

  auto menu = make_menu({open.value(), quit.value()});
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu.value().items.size(), 2u);
  EXPECT_EQ(menu.value().items[1].id, "quit");
  EXPECT_TRUE(make_menu({}));
  // A repeat anywhere in the menu, not only next to its twin.
  EXPECT_EQ(make_menu({open.value(), quit.value(), open.value()}).error(), "duplicate menu item id `open`");
}

}  // namespace
}  // namespace tv::shell
