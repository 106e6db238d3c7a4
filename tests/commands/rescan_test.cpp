// rescan_folders walks without the config lock, so the folder list may change
// while it counts: only folders still listed with the same id and path take
// the counts the walk found.
#include <filesystem>

#include "app/commands/state_commands.h"
#include "command_fixture.h"
#include "common/path_text.h"

namespace tv::test {
namespace {

class RescanTest : public CommandTest {
 protected:
  std::string folder_with_videos(const std::string& name, int videos) {
    const std::filesystem::path folder = dir.path() / name;
    std::filesystem::create_directories(folder);
    for (int i = 0; i < videos; ++i) write_file(folder / ("v" + std::to_string(i) + ".mp4"), "12");
    return path_text(folder);
  }
  static Folder listed(std::string id, std::string path, uint32_t count, uint64_t size) {
    return Folder{std::move(id), std::move(path), "name", true, count, size};
  }
};

TEST_F(RescanTest, ChangesDuringTheWalkKeepTheirOwnCounts) {
  const std::string a = folder_with_videos("a", 3), b = folder_with_videos("b", 4);
  const std::string c = folder_with_videos("c", 5), c2 = folder_with_videos("c2", 6);
  {
    auto config = state->config.lock();
    config->folders = {listed("f1", a, 0, 0), listed("f2", b, 0, 0), listed("f3", c, 1, 1), listed("f1", a, 9, 9)};
  }
  const FolderCounts counts = count_listed_folders(*state);
  EXPECT_EQ(counts.size(), 3u) << "a folder listed twice is walked once";

  // What other commands may do meanwhile: remove one, point one elsewhere, add one.
  {
    auto config = state->config.lock();
    std::erase_if(config->folders, [](const Folder& f) { return f.id == "f2"; });
    config->folders[1].path = c2;
    config->folders.push_back(listed("f5", b, 7, 7));
  }
  mark_untouched();
  store_folder_counts(*state, counts);

  EXPECT_EQ(config_now().folders, (std::vector<Folder>{listed("f1", a, 3, 6), listed("f3", c2, 1, 1),
                                                       listed("f1", a, 3, 6), listed("f5", b, 7, 7)}));
  EXPECT_TRUE(file_matches_memory());

  // The next rescan counts what is listed now.
  answer("rescan_folders");
  EXPECT_EQ(config_now().folders, (std::vector<Folder>{listed("f1", a, 3, 6), listed("f3", c2, 6, 12),
                                                       listed("f1", a, 3, 6), listed("f5", b, 4, 8)}));
}

TEST_F(RescanTest, NothingStoredNothingSaved) {
  const std::string a = folder_with_videos("a", 2);
  {
    auto config = state->config.lock();
    config->folders = {listed("f1", a, 0, 0)};
  }
  const FolderCounts counts = count_listed_folders(*state);
  {
    auto config = state->config.lock();
    config->folders.clear();
  }
  mark_untouched();
  store_folder_counts(*state, counts);
  EXPECT_TRUE(config_now().folders.empty());
  EXPECT_TRUE(file_untouched()) << "the folder counted is no longer listed: nothing changed";
}

}  // namespace
}  // namespace tv::test
