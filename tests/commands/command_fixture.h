#pragma once
// A registered AppState whose config.json lives in a scratch folder, and the
// command context the bridge would pass.
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/commands/invoke_handler.h"
#include "state/app_state.h"
#include "support/file_bytes.h"
#include "support/temp_dir.h"

namespace tv::test {

// Written over config.json before a call, to see whether the call saved.
inline const std::string UNTOUCHED = "untouched by the command";

class CommandTest : public ::testing::Test {
 protected:
  TempDir dir;
  StateManager states;
  CommandContext ctx{states, AppHandle([](const std::string&, const std::string&) {},
                                       [this]() -> Result<std::filesystem::path> { return dir.path(); })};
  AppStatePtr state;

  // The folder of config.json; a test may put it on a file system of its own.
  virtual std::filesystem::path settings_folder() const { return dir.path() / "app"; }
  std::filesystem::path config_file() const { return settings_folder() / "config.json"; }

  void SetUp() override { register_state(Config{"Living Room", {}, std::nullopt}); }

  void register_state(Config config) {
    state = std::make_shared<AppState>(config_file(), std::move(config), "192.168.1.20");
    ASSERT_TRUE(states.manage(state));
  }

  std::optional<Result<nlohmann::ordered_json>> call(std::string_view name,
                                                     const nlohmann::json& args = nlohmann::json::object()) {
    return invoke_handler(name, args, ctx);
  }

  // Runs a command that must succeed and returns its answer.
  nlohmann::ordered_json answer(std::string_view name, const nlohmann::json& args = nlohmann::json::object()) {
    auto result = call(name, args);
    EXPECT_TRUE(result.has_value()) << name;
    if (!result) return nullptr;
    EXPECT_TRUE(result->ok()) << name << ": " << result->error();
    return result->ok() ? result->value() : nullptr;
  }

  Config config_now() { return state->config.copy(); }

  void mark_untouched() { write_file(config_file(), UNTOUCHED); }
  bool file_untouched() { return read_file(config_file()) == UNTOUCHED; }
  // The file holds exactly the settings now in memory.
  bool file_matches_memory() { return read_file(config_file()) == serialize_config(config_now()); }
};

}  // namespace tv::test
