#include "state/config.h"

#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "common/json_text.h"
#include "common/path_text.h"
#include "common/unicode.h"
#include "platform/clock.h"
#include "platform/file_read.h"
#include "platform/files.h"
#include "platform/host.h"
#include "state/damaged_config.h"

namespace tv {

namespace {

using nlohmann::json;

constexpr std::string_view BLANK_HOST_NAME = "Tessvane Host";

// One line on standard error, out at once.
void say(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

// A key as the message shows it: on one line, and short whatever the file holds.
std::string quoted_key(std::string_view key) {
  constexpr size_t SHOWN = 40;
  std::string out;
  if (key.size() <= SHOWN) {
    append_json_string(out, key);
    return out;
  }
  // The key is valid UTF-8: cut before a continuation byte, not through a character.
  size_t cut = SHOWN;
  while (cut > 0 && (static_cast<unsigned char>(key[cut]) & 0xC0) == 0x80) --cut;
  append_json_string(out, std::string(key.substr(0, cut)) + "...");
  return out;
}

// Builds a DOM like the library's own parser, but refuses a key that repeats
// in one object at any depth, which the library would silently overwrite, and
// nesting deeper than MAX_CONFIG_DEPTH, which would cost memory for nothing.
class StrictDomBuilder {
 public:
  explicit StrictDomBuilder(json& root) : root_(root) {}

  // Why parsing stopped; empty while it has not.
  const std::string& refusal() const { return refusal_; }

  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(json::number_integer_t v) { return put(v); }
  bool number_unsigned(json::number_unsigned_t v) { return put(v); }
  bool number_float(json::number_float_t v, const json::string_t&) { return put(v); }
  bool string(json::string_t& v) { return put(std::move(v)); }
  bool binary(json::binary_t&) { return false; }

  bool start_object(std::size_t) { return put_container(json::object()); }
  bool key(json::string_t& k) {
    json& object = *stack_.back();
    if (object.contains(k)) return refuse("the key " + quoted_key(k) + " appears twice in one object");
    pending_ = &object[k];
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return put_container(json::array()); }
  bool end_array() {
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
    return refuse("it is not valid JSON at byte " + std::to_string(position));
  }

 private:
  // Places a value where the grammar says it goes and returns its address.
  json* place(json&& value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    *pending_ = std::move(value);
    return pending_;
  }
  template <class T>
  bool put(T&& v) {
    place(json(std::forward<T>(v)));
    return true;
  }
  bool put_container(json&& empty) {
    if (stack_.size() >= MAX_CONFIG_DEPTH)
      return refuse("it nests deeper than " + std::to_string(MAX_CONFIG_DEPTH) + " levels");
    stack_.push_back(place(std::move(empty)));
    return true;
  }
  bool refuse(std::string why) {
    if (refusal_.empty()) refusal_ = std::move(why);
    return false;
  }

  json& root_;
  std::vector<json*> stack_;
  json* pending_ = nullptr;
  std::string refusal_;
};

std::optional<std::string> as_text(const json& j) {
  if (!j.is_string()) return std::nullopt;
  return j.get<std::string>();
}

std::optional<bool> as_flag(const json& j) {
  if (!j.is_boolean()) return std::nullopt;
  return j.get<bool>();
}

// Only a non-negative integer token without fraction or exponent is reported
// by the parser as unsigned; a leading minus (even -0) or a float is not.
std::optional<uint64_t> as_u64(const json& j) {
  if (!j.is_number_unsigned()) return std::nullopt;
  return j.get<uint64_t>();
}

std::optional<uint32_t> as_u32(const json& j) {
  const auto v = as_u64(j);
  if (!v || *v > std::numeric_limits<uint32_t>::max()) return std::nullopt;
  return static_cast<uint32_t>(*v);
}

// "release_notes_seen": a string, or null for none.
bool read_optional_text(const json& j, std::optional<std::string>& out) {
  if (j.is_null()) {
    out.reset();
    return true;
  }
  auto text = as_text(j);
  if (!text) return false;
  out = std::move(*text);
  return true;
}

// Values of a record in key order, from its object or its array form.
// nullopt when a required key is missing or the array has the wrong length.
std::optional<std::vector<const json*>> record_values(const json& j, const std::vector<std::string_view>& required,
                                                      const std::vector<std::string_view>& optional_keys) {
  std::vector<const json*> values;
  if (j.is_array()) {
    const size_t min = required.size();
    const size_t max = required.size() + optional_keys.size();
    if (j.size() < min || j.size() > max) return std::nullopt;
    for (const auto& element : j) values.push_back(&element);
    values.resize(max, nullptr);
    return values;
  }
  if (!j.is_object()) return std::nullopt;
  for (const auto key : required) {
    const auto found = j.find(std::string(key));
    if (found == j.end()) return std::nullopt;
    values.push_back(&*found);
  }
  for (const auto key : optional_keys) {
    const auto found = j.find(std::string(key));
    values.push_back(found == j.end() ? nullptr : &*found);
  }
  return values;
}

std::optional<Folder> read_folder(const json& j) {
  const auto values = record_values(j, {"id", "path", "name", "enabled", "video_count", "total_size"}, {});
  if (!values) return std::nullopt;
  const auto& v = *values;
  auto id = as_text(*v[0]);
  auto path = as_text(*v[1]);
  auto name = as_text(*v[2]);
  const auto enabled = as_flag(*v[3]);
  const auto video_count = as_u32(*v[4]);
  const auto total_size = as_u64(*v[5]);
  if (!id || !path || !name || !enabled || !video_count || !total_size) return std::nullopt;
  return Folder{std::move(*id), std::move(*path), std::move(*name), *enabled, *video_count, *total_size};
}

std::optional<Config> read_config(const json& j) {
  const auto values = record_values(j, {"device_name", "folders"}, {"release_notes_seen"});
  if (!values) return std::nullopt;
  const auto& v = *values;
  Config config;
  auto device_name = as_text(*v[0]);
  if (!device_name) return std::nullopt;
  config.device_name = std::move(*device_name);
  if (!v[1]->is_array()) return std::nullopt;
  for (const auto& element : *v[1]) {
    auto folder = read_folder(element);
    if (!folder) return std::nullopt;
    config.folders.push_back(std::move(*folder));
  }
  if (v[2] != nullptr && !read_optional_text(*v[2], config.release_notes_seen)) return std::nullopt;
  return config;
}

void append_quoted(std::string& out, std::string_view raw) {
  // Text that is not UTF-8 would make the file unreadable at the next start.
  if (is_valid_utf8(raw)) {
    append_json_string(out, raw);
  } else {
    append_json_string(out, to_valid_utf8(raw));
  }
}

}  // namespace

Config default_config() { return Config{default_device_name(), {}, std::nullopt}; }

Result<Config> read_config_text(std::string_view text) {
  if (text.size() > MAX_CONFIG_BYTES)
    return error("it is larger than " + std::to_string(MAX_CONFIG_BYTES >> 20) + " MiB");
  if (!is_valid_utf8(text)) return error("it is not UTF-8 text");
  // The JSON library would skip a byte-order mark; the file format has none.
  if (text.starts_with("\xEF\xBB\xBF")) return error("it starts with a byte-order mark");
  // The library's lexer takes a NUL byte for the end of the input. Valid JSON
  // never holds one (not even inside a string), so refuse it up front.
  if (text.find('\0') != std::string_view::npos) return error("it holds a NUL byte");
  json root;
  StrictDomBuilder builder(root);
  const bool parsed = json::sax_parse(text, &builder, json::input_format_t::json, /*strict=*/true,
                                      /*ignore_comments=*/false);
  if (!parsed) return error(builder.refusal().empty() ? "it is not valid JSON" : builder.refusal());
  auto config = read_config(root);
  if (!config) return error("a setting is missing or has the wrong type");
  return std::move(*config);
}

std::optional<Config> parse_config(std::string_view text) {
  auto config = read_config_text(text);
  if (!config) return std::nullopt;
  return std::move(config).value();
}

LoadedConfig load_config_at_start(const std::filesystem::path& file) {
  // A save cut short by a kill leaves its temporary file; nothing else removes it.
  platform::remove_stale_replacements(file);
  const ConfigFileText text = read_config_file(file, MAX_CONFIG_BYTES);
  if (text.missing) return {default_config()};
  Result<Config> config = text.bytes ? read_config_text(*text.bytes) : Result<Config>(error(text.failure));
  if (config) return {std::move(config).value()};
  // The first save would replace the file, so its bytes are kept first.
  const Result<std::filesystem::path> copy = keep_damaged_copy(file);
  say(damaged_config_notice(file, config.error(), copy));
  return {default_config(), !copy.ok()};
}

Config load_config(const std::filesystem::path& file) { return load_config_at_start(file).config; }

std::string serialize_config(const Config& config) {
  std::string out = "{\n  \"device_name\": ";
  append_quoted(out, config.device_name);
  out += ",\n  \"folders\": ";
  if (config.folders.empty()) {
    out += "[]";
  } else {
    out += "[\n";
    for (size_t i = 0; i < config.folders.size(); ++i) {
      const Folder& f = config.folders[i];
      out += "    {\n      \"id\": ";
      append_quoted(out, f.id);
      out += ",\n      \"path\": ";
      append_quoted(out, f.path);
      out += ",\n      \"name\": ";
      append_quoted(out, f.name);
      out += ",\n      \"enabled\": ";
      out += f.enabled ? "true" : "false";
      out += ",\n      \"video_count\": " + std::to_string(f.video_count);
      out += ",\n      \"total_size\": " + std::to_string(f.total_size);
      out += "\n    }";
      out += i + 1 < config.folders.size() ? ",\n" : "\n";
    }
    out += "  ]";
  }
  out += ",\n  \"release_notes_seen\": ";
  if (config.release_notes_seen) append_quoted(out, *config.release_notes_seen);
  else out += "null";
  out += "\n}";
  return out;
}

namespace {

// The settings as the file would hold them, or why they cannot be written:
// the loader would refuse the file.
Result<std::string> config_bytes(const Config& config) {
  std::string bytes = serialize_config(config);
  if (bytes.size() > MAX_CONFIG_BYTES)
    return error("it would take " + std::to_string(bytes.size()) + " bytes, more than the " +
                 std::to_string(MAX_CONFIG_BYTES >> 20) + " MiB a settings file may hold");
  return bytes;
}

// Says in one line a save that was not made, and gives back its reason.
Status not_saved(const std::string& line, const std::string& reason) {
  say(line + "; the change is kept in memory");
  return error(reason);
}

Status not_saved(const std::filesystem::path& file, const std::string& reason) {
  return not_saved("settings file " + path_text(file) + " is not saved: " + reason, reason);
}

Status write_config(const std::filesystem::path& file, const std::string& bytes) {
  // A folder that cannot be made shows in the save's own failure below.
  if (file.has_parent_path()) (void)platform::create_folders(file.parent_path());
  // Written beside the file and renamed over it, so a crash mid-save leaves
  // the old settings intact. A save that cannot be made so is not made: the
  // file keeps its bytes and memory keeps the change.
  const Status saved = platform::is_read_only_file(file) ? Status(error("it is read-only"))
                                                         : platform::replace_file_atomically(file, bytes);
  if (!saved) return not_saved(file, saved.error());
  return ok_status();
}

}  // namespace

Status save_config(const std::filesystem::path& file, const Config& config) {
  const Result<std::string> bytes = config_bytes(config);
  if (!bytes) return not_saved(file, bytes.error());
  return write_config(file, bytes.value());
}

Status save_config(const std::filesystem::path& file, const Config& config, std::atomic<bool>& copy_owed) {
  // Refused before any copy is kept: the file stays as it is either way.
  const Result<std::string> bytes = config_bytes(config);
  if (!bytes) return not_saved(file, bytes.error());
  if (copy_owed.load()) {
    // A file gone since the start holds nothing to keep.
    if (!platform::names_nothing(file)) {
      const Result<std::filesystem::path> copy = keep_damaged_copy(file);
      if (!copy)
        return not_saved("settings file " + path_text(file) +
                             " is left as it is: no copy of its content could be kept: " + copy.error(),
                         "no copy of its damaged content could be kept first: " + copy.error());
      say("settings file " + path_text(file) + ": its content is kept in " + path_text(copy.value()) +
          " before the file is replaced");
    }
    copy_owed.store(false);
  }
  return write_config(file, bytes.value());
}

std::string default_device_name() {
  std::string name = platform::host_name();
  if (is_blank(name)) return std::string(BLANK_HOST_NAME);
  return name;
}

std::string folder_id_from_ticks(uint64_t ticks_since_1601) {
  if (ticks_since_1601 < platform::TICKS_1601_TO_1970) return "f0";
  const uint64_t t = ticks_since_1601 - platform::TICKS_1601_TO_1970;
  const uint64_t seconds = t / 10000000;
  const uint64_t nanos = (t % 10000000) * 100;
  // seconds x 10^9 + nanos needs more than 64 bits in general; its decimal
  // form is the seconds followed by the nanoseconds padded to nine digits.
  if (seconds == 0) return "f" + std::to_string(nanos);
  std::string fraction = std::to_string(nanos);
  return "f" + std::to_string(seconds) + std::string(9 - fraction.size(), '0') + fraction;
}

std::string new_folder_id() { return folder_id_from_ticks(platform::precise_ticks_since_1601()); }

}  // namespace tv
