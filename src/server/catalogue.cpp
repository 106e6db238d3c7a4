/*
 * Builds the JSON answers for the media tree and for the flat library list from the enabled shared
 * folders. Settings are copied under the config lock. place_directories then walks each folder
 * into DirPlace records, which tree_of turns into nested TreeDirs and videos_of into flat
 * ScannedFiles. Both build each file's slash-separated relative path along the way. Names that are
 * not valid UTF-8 become empty strings, and their URLs end at the folder id. Each answer's text is
 * reserved from a size estimate before it is written.
 */
#include "server/catalogue.h"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>

#include "common/json_text.h"
#include "common/path_text.h"
#include "common/unicode.h"
#include "server/dir_places.h"
#include "server/file_name.h"
#include "server/percent_codec.h"
#include "server/scan.h"

namespace tv {

namespace {

struct SettingsCopy {
  std::string device_name;
  std::vector<Folder> folders;
};

// The config lock is held only for the copy; the walks run without it.
SettingsCopy read_settings(AppState& state) {
  auto config = state.config.lock();
  return SettingsCopy{config->device_name, clone_folders(config->folders)};
}

std::string valid_or_empty(std::string_view text) {
  return is_valid_utf8(text) ? std::string(text) : std::string();
}

std::string valid_or_empty(std::string&& text) {
  // A valid text is moved out rather than copied.
  return is_valid_utf8(text) ? std::move(text) : std::string();
}

// Stable sort by name order with each lower-case form computed once.
template <class T>
void sort_by_name(std::vector<T>& items) {
  if (items.size() < 2) return;
  std::vector<std::pair<std::string, size_t>> keys;
  keys.reserve(items.size());
  // Each key pairs a name's sort key with its original index; the stable sort keeps names with
  // equal keys in their first order.
  for (size_t i = 0; i < items.size(); ++i) keys.emplace_back(name_sort_key(items[i].name), i);
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<T> sorted;
  sorted.reserve(items.size());
  // Items move by index into their sorted places, then replace the old list.
  for (auto& [key, index] : keys) sorted.push_back(std::move(items[index]));
  items = std::move(sorted);
}

void write_media_file(std::string& out, const MediaFile& file) {
  out += "{\"name\":";
  append_json_string(out, file.name);
  out += ",\"size\":";
  out += std::to_string(file.size);
  out += ",\"url\":";
  append_json_string(out, file.url);
  out += '}';
}

void write_files(std::string& out, const std::vector<MediaFile>& files) {
  out += '[';
  for (size_t i = 0; i < files.size(); ++i) {
    if (i) out += ',';
    write_media_file(out, files[i]);
  }
  out += ']';
}

void write_tree_dir(std::string& out, const TreeDir& dir) {
  out += "{\"dirs\":[";
  for (size_t i = 0; i < dir.dirs.size(); ++i) {
    if (i) out += ',';
    write_tree_dir(out, dir.dirs[i]);
  }
  out += "],\"files\":";
  write_files(out, dir.files);
  out += ",\"name\":";
  append_json_string(out, dir.name);
  out += '}';
}

void write_head(std::string& out, const std::string& device_name) {
  out += "{\"device_name\":";
  append_json_string(out, device_name);
  out += ",\"folders\":[";
}

// Closes the folders array that write_head opened, and ends the object.
constexpr std::string_view TAIL = "],\"is_first_party\":true}";

}  // namespace

std::vector<Folder> clone_folders(const std::vector<Folder>& folders) { return folders; }

bool compare_names(std::string_view a, std::string_view b) {
  // Names that are not valid UTF-8 compare as the empty name.
  return name_sort_key(valid_or_empty(a)) < name_sort_key(valid_or_empty(b));
}

std::string media_url(std::string_view folder_id, std::string_view rel_path) {
  std::string url = "/media/";
  url += folder_id;
  url += '/';
  // Only the relative path is percent-encoded; the folder id goes in as it is.
  append_percent_encoded(url, rel_path);
  return url;
}

namespace {

// A place's path below the shared folder ("" for the folder itself, else
// ending in "/"), so a file's relative path is one append.
struct RelPrefix {
  std::string text;
  bool valid = true;  // false once a component is not valid UTF-8
};

RelPrefix walk_start(const std::filesystem::path& folder, const std::filesystem::path& dir) {
  RelPrefix prefix;
  const auto& whole = dir.native();
  const size_t folder_size = folder.native().size();
  // Only a dir below the folder gets a prefix; the + 1 skips the separator. Example: folder C:\m
  // and dir C:\m\a\b give "a/b/".
  if (whole.size() > folder_size + 1) {
    const std::optional<std::string> rel = path_utf8(std::filesystem::path(whole.substr(folder_size + 1)));
    prefix.valid = rel.has_value();
    prefix.text = rel.value_or(std::string()) + "/";
    std::replace(prefix.text.begin(), prefix.text.end(), '\\', '/');
  }
  return prefix;
}

RelPrefix walk_child(const RelPrefix& parent, std::string_view name) {
  // Validity passes down: one invalid component makes every path below it invalid.
  RelPrefix child{parent.text, parent.valid && is_valid_utf8(name)};
  const size_t at = child.text.size();
  child.text += name;
  // Only the newly added name is converted; the parent's text already uses slashes.
  std::replace(child.text.begin() + static_cast<std::ptrdiff_t>(at), child.text.end(), '\\', '/');
  child.text += '/';
  return child;
}

// The file's relative path, or "" when it is not valid UTF-8.
std::string file_rel_path(const RelPrefix& dir, std::string_view name) {
  if (!dir.valid || !is_valid_utf8(name)) return std::string();
  std::string rel;
  rel.reserve(dir.text.size() + name.size());
  rel += dir.text;
  const size_t at = rel.size();
  rel += name;
  std::replace(rel.begin() + static_cast<std::ptrdiff_t>(at), rel.end(), '\\', '/');
  return rel;
}

// The walk's places are used up: names move out of them.
TreeLists tree_of(std::vector<DirPlace>& places, size_t at, const std::string& folder_id, const RelPrefix& dir) {
  TreeLists lists;
  // Room for every video at this place; the item list sets the order they are met in.
  lists.files.reserve(places[at].videos.size());
  for (const DirPlace::Item& item : places[at].items) {
    if (!item.is_dir) {
      // For a file, item.index points into this place's videos; for a folder, it points into
      // places.
      DirPlace::Video& video = places[at].videos[item.index];
      std::string url = media_url(folder_id, file_rel_path(dir, video.name));
      lists.files.push_back(MediaFile{valid_or_empty(std::move(video.name)), video.size, std::move(url)});
      continue;
    }
    if (item.index == DirPlace::NONE) continue;  // shown at another place
    std::string& name = places[item.index].name;
    // Recursion goes one level per folder level.
    TreeLists child = tree_of(places, item.index, folder_id, walk_child(dir, name));
    // A branch without any video below it is left out.
    if (child.dirs.empty() && child.files.empty()) continue;
    lists.dirs.push_back(TreeDir{std::move(child.dirs), std::move(child.files), valid_or_empty(std::move(name))});
  }
  // Folders and files are sorted apart; write_tree_dir writes the folders first.
  sort_by_name(lists.dirs);
  sort_by_name(lists.files);
  return lists;
}

void videos_of(std::vector<DirPlace>& places, size_t at, const RelPrefix& dir, std::vector<ScannedFile>& out) {
  for (const DirPlace::Item& item : places[at].items) {
    if (!item.is_dir) {
      DirPlace::Video& video = places[at].videos[item.index];
      std::string rel_path = file_rel_path(dir, video.name);
      // Unlike tree_of, files come out in walk order, unsorted, and no branch is pruned because
      // only files are emitted.
      out.push_back(ScannedFile{valid_or_empty(std::move(video.name)), std::move(rel_path), video.size});
    } else if (item.index != DirPlace::NONE) {
      videos_of(places, item.index, walk_child(dir, places[item.index].name), out);
    }
  }
}

// Room for the answer, so the text is not copied again and again as it grows.
size_t json_size_hint(const std::vector<MediaFile>& files) {
  size_t size = 2;
  // Each file adds its name and url lengths plus a fixed allowance for the rest of its object;
  // escaping can make the real text longer, which costs only regrowth.
  for (const auto& f : files) size += f.name.size() + f.url.size() + 48;
  return size;
}

size_t json_size_hint(const TreeDir& dir) {
  size_t size = dir.name.size() + 40 + json_size_hint(dir.files);
  for (const auto& sub : dir.dirs) size += json_size_hint(sub);
  return size;
}

}  // namespace

TreeLists build_tree(const std::filesystem::path& folder, const std::string& folder_id,
                     const std::filesystem::path& dir, uint32_t depth) {
  std::vector<DirPlace> places = place_directories(dir, depth);
  // Place 0 is the walk's root, dir itself, so its prefix comes from walk_start.
  return tree_of(places, 0, folder_id, walk_start(folder, dir));
}

void collect_videos(const std::filesystem::path& folder, const std::filesystem::path& dir,
                    std::vector<ScannedFile>& out, uint32_t depth) {
  std::vector<DirPlace> places = place_directories(dir, depth);
  videos_of(places, 0, walk_start(folder, dir), out);
}

std::string api_tree(AppState& state) {
  const SettingsCopy settings = read_settings(state);
  std::vector<TreeDir> folders;
  for (const Folder& folder : settings.folders) {
    if (!folder.enabled) continue;
    TreeLists lists;
    // A folder whose path is not absolute still appears, with no entries.
    if (is_absolute_folder_path(folder.path)) {
      const std::filesystem::path root = path_from_utf8(folder.path);
      lists = build_tree(root, folder.id, root, 0);
    }
    folders.push_back(TreeDir{std::move(lists.dirs), std::move(lists.files), folder.name});
  }
  // The head and tail plus the device name; each folder adds its own estimate.
  size_t hint = settings.device_name.size() + 64;
  for (const auto& folder : folders) hint += json_size_hint(folder);
  std::string out;
  out.reserve(hint);
  write_head(out, settings.device_name);
  for (size_t i = 0; i < folders.size(); ++i) {
    if (i) out += ',';
    write_tree_dir(out, folders[i]);
  }
  out += TAIL;
  return out;
}

std::string api_libraries(AppState& state) {
  const SettingsCopy settings = read_settings(state);
  struct Listed {
    const Folder* folder;
    std::vector<ScannedFile> files;
  };
  std::vector<Listed> listed;
  size_t hint = settings.device_name.size() + 64;
  for (const Folder& folder : settings.folders) {
    if (!folder.enabled) continue;
    Listed entry{&folder, {}};
    // The stored count is usually right, which spares the list's regrowth.
    entry.files.reserve(std::min<size_t>(folder.video_count, 1u << 20));
    if (is_absolute_folder_path(folder.path)) {
      const std::filesystem::path root = path_from_utf8(folder.path);
      collect_videos(root, root, entry.files, 0);
    }
    hint += folder.id.size() + folder.name.size() + 40;
    // rel_path counts three times because percent-encoding can turn each byte into three.
    for (const auto& f : entry.files) hint += f.name.size() + f.rel_path.size() * 3 + folder.id.size() + 56;
    listed.push_back(std::move(entry));
  }
  std::string out;
  out.reserve(hint);
  write_head(out, settings.device_name);
  for (size_t i = 0; i < listed.size(); ++i) {
    // The pointer is into settings.folders, which lives until this function returns.
    const Folder& folder = *listed[i].folder;
    if (i) out += ',';
    out += "{\"files\":[";
    for (size_t k = 0; k < listed[i].files.size(); ++k) {
      ScannedFile& file = listed[i].files[k];
      if (k) out += ',';
      // Names move out of the listed files, since each is written once.
      write_media_file(out, MediaFile{std::move(file.name), file.size, media_url(folder.id, file.rel_path)});
    }
    out += "],\"id\":";
    append_json_string(out, folder.id);
    out += ",\"name\":";
    append_json_string(out, folder.name);
    out += '}';
  }
  out += TAIL;
  return out;
}

}  // namespace tv
