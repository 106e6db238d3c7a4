/*
 * Implements the conversion commands: reporting whether the ffmpeg and model files are in place,
 * probing an input video, reading and setting the shared busy and cancel flags, parsing a start
 * request from JSON, and starting a job. The request is parsed by convert_req_from_json before
 * convert_start receives it. convert_start replaces the tool paths with those of the tool folder,
 * checks the files and claims `busy` in the shared ConvertState. The job thread it detaches later
 * clears that claim.
 */
#include "convert/commands.h"

#include <filesystem>
#include <system_error>

#include "common/path_text.h"
#include "common/system_error_text.h"
#include "convert/tool_paths.h"
#include "platform/file_read.h"

namespace tv {
namespace {

// A kind of regular or other counts as present; any other kind answers false.
bool entry_exists(const std::filesystem::path& p) {
  const platform::FileStatus::Kind kind = platform::file_status(p).kind;
  return kind == platform::FileStatus::Kind::regular || kind == platform::FileStatus::Kind::other;  // a folder too
}

// Builds the value part of a type-error text. For example, false gives "boolean `false`", and "a"
// gives `string "a"` because dump keeps the quotes.
std::string describe(const nlohmann::json& v) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: return "null";
    case nlohmann::json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case nlohmann::json::value_t::string: return "string " + v.dump();
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "number " + v.dump();
  }
}

// A missing key is an error only when required; an optional field that is missing or null reads as
// an empty string. A null required field falls through to the type error "invalid type: null,
// expected a string".
Result<std::string> text_field(const nlohmann::json& req, const char* key, bool required) {
  auto it = req.find(key);
  if (it == req.end() || (!required && it->is_null())) {
    if (required) return error(std::string("missing field `") + key + "`");
    return std::string();
  }
  if (!it->is_string()) return error("invalid type: " + describe(*it) + ", expected a string");
  return it->get<std::string>();
}

}  // namespace

nlohmann::ordered_json to_json(const DepsStatus& s) {
  nlohmann::ordered_json j;
  j["ready"] = s.ready;
  j["have_ffmpeg"] = s.have_ffmpeg;
  j["have_model"] = s.have_model;
  j["ffmpeg"] = s.ffmpeg;
  j["model"] = s.model;
  return j;
}

// Ready only when both files reach their minimum sizes. The path texts are reported even when the
// files are absent or too small.
Result<DepsStatus> convert_deps(const AppHandle& app) {
  auto tools = paths(app);
  if (!tools) return error(tools.error());
  DepsStatus s;
  s.have_ffmpeg = file_at_least(tools.value().ffmpeg, MIN_FFMPEG_BYTES);
  s.have_model = file_at_least(tools.value().model, MIN_MODEL_BYTES);
  s.ready = s.have_ffmpeg && s.have_model;
  s.ffmpeg = path_text(tools.value().ffmpeg);
  s.model = path_text(tools.value().model);
  return s;
}

Result<ProbeInfo> convert_probe(const AppHandle& app, const std::string& input) {
  auto tools = paths(app);
  if (!tools) return error(tools.error());
  // Only existence is checked here, not the minimum size that convert_deps applies.
  if (!entry_exists(tools.value().ffmpeg)) return error("ffmpeg not set up");
  auto probe = probe_video(tools.value().ffmpeg, input);
  if (!probe) return error(probe.error());
  return probe_info(probe.value());
}

bool convert_busy(const ConvertState& state) { return state.busy.load(); }

// Only sets the flag, even when no job runs; convert_start clears it again before each new job.
void convert_cancel(ConvertState& state) { state.cancel.exchange(true); }

Result<ConvertReq> convert_req_from_json(const nlohmann::json& req) {
  // For example, an array argument gives "invalid type: sequence, expected struct ConvertReq".
  if (!req.is_object()) return error("invalid type: " + describe(req) + ", expected struct ConvertReq");
  ConvertReq r;
  auto input = text_field(req, "input", true);
  if (!input) return error(input.error());
  auto output = text_field(req, "output", true);
  if (!output) return error(output.error());
  // Fields are checked in the order input, output, disparity, ffmpeg, model, and the first failure
  // is the answer. Any JSON number, integer or not, is read as a double and narrowed to float.
  auto d = req.find("disparity");
  if (d == req.end()) return error("missing field `disparity`");
  if (!d->is_number()) return error("invalid type: " + describe(*d) + ", expected f32");
  auto ffmpeg = text_field(req, "ffmpeg", false);
  if (!ffmpeg) return error(ffmpeg.error());
  auto model = text_field(req, "model", false);
  if (!model) return error(model.error());
  r.input = std::move(input).value();
  r.output = std::move(output).value();
  r.disparity = static_cast<float>(d->get<double>());
  r.ffmpeg = std::move(ffmpeg).value();
  r.model = std::move(model).value();
  return r;
}

Status convert_start(const AppHandle& app, const std::shared_ptr<ConvertState>& state,
                     ConvertReq req) {
  auto tools = paths(app);
  if (!tools) return error(tools.error());
  // Whatever the page sent, the tools of the tool folder run.
  req.ffmpeg = path_string(tools.value().ffmpeg);
  req.model = path_string(tools.value().model);
  // The request text is UTF-8, so it goes through path_from_utf8 before the file system is asked.
  if (!entry_exists(path_from_utf8(req.input))) return error("Input file not found.");
  if (!entry_exists(tools.value().ffmpeg)) {
    return error("ffmpeg isn't set up yet \u2014 run the one-time 2D\u21923D setup first.");
  }
  if (!entry_exists(tools.value().model)) {
    return error("Depth model isn't set up yet \u2014 run the one-time 2D\u21923D setup first.");
  }
  // The encoder overwrites its target and a failed job deletes it: never let
  // that target be the source video itself.
  if (names_same_file(req.input, req.output)) {
    return error("The output file is the same as the input file.");
  }
  // The compare-exchange claims `busy` in one atomic step, so of two racing starts only one
  // succeeds; `expected` must be false going in.
  bool expected = false;
  if (!state->busy.compare_exchange_strong(expected, true)) {
    return error("A conversion is already running.");
  }
  // Clears a cancel left over from an earlier job, only after the claim has succeeded.
  state->cancel.exchange(false);
  try {
    // The thread is detached: the job reports only through events and clears `busy` itself.
    spawn_convert_job(ConvertJob{app, state, std::move(req)}).detach();
  } catch (const std::system_error& e) {
    // No job will clear the claim: release it here.
    state->busy.exchange(false);
    return error("could not start the conversion: " + exception_text(e));
  }
  return ok_status();
}

}  // namespace tv
