#pragma once
// The conversion commands' logic. The dispatcher reads the arguments and
// fetches the states; these functions do the rest and answer a value or a
// user-readable error text.
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "convert/convert_job.h"
#include "convert/job_states.h"
#include "convert/probe.h"
#include "shell/app_handle.h"

namespace tv {

// Answer of convert_deps.
struct DepsStatus {
  bool ready = false;
  bool have_ffmpeg = false;
  bool have_model = false;
  std::string ffmpeg;
  std::string model;
};

nlohmann::ordered_json to_json(const DepsStatus& status);

// convert_deps (no arguments).
Result<DepsStatus> convert_deps(const AppHandle& app);

// convert_probe {"input": string}.
Result<ProbeInfo> convert_probe(const AppHandle& app, const std::string& input);

// convert_busy (state ConvertState).
bool convert_busy(const ConvertState& state);

// convert_cancel (state ConvertState); answers null.
void convert_cancel(ConvertState& state);

// Reads the "req" argument of convert_start. The error is the reader's
// complaint, for the bridge's "invalid args" text.
Result<ConvertReq> convert_req_from_json(const nlohmann::json& req);

// convert_start (state ConvertState, then {"req": ConvertReq}); starts the
// job on its own thread and answers null at once.
Status convert_start(const AppHandle& app, const std::shared_ptr<ConvertState>& state,
                     ConvertReq req);

}  // namespace tv
