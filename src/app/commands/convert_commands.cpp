/*
 * Dispatches the six conversion and tool commands by name. Each runner takes what it needs from
 * the CommandContext (managed state through ctx.states, the app handle) or reads arguments with
 * the shared readers. It then calls the matching convert or deps function and turns its result
 * into JSON. Commands with nothing to report answer JSON null. Errors pass through unchanged,
 * except convert_start's request parse error, which is wrapped as an invalid-args text for key
 * req.
 */
#include "app/commands/convert_commands.h"

#include <algorithm>
#include <array>

#include "app/commands/command_args.h"
#include "convert/commands.h"
#include "convert/job_states.h"
#include "deps/download_deps.h"

namespace tv {

bool is_convert_command(std::string_view name) {
  // Must hold the same names that invoke_convert_command tests, or a name would be claimed here
  // but answered with nullopt there.
  static constexpr std::array<std::string_view, 6> names = {
      "convert_deps", "convert_download_deps", "convert_probe",
      "convert_busy", "convert_cancel",        "convert_start"};
  return std::find(names.begin(), names.end(), name) != names.end();
}

namespace {

using Answer = Result<nlohmann::ordered_json>;

Answer null_answer() { return nlohmann::ordered_json(nullptr); }

Answer run_convert_deps(const CommandContext& ctx) {
  auto status = convert_deps(ctx.app);
  if (!status) return error(status.error());
  return to_json(status.value());
}

Answer run_download_deps(const CommandContext& ctx) {
  auto state = ctx.states.get<DepsState>("state", "convert_download_deps");
  if (!state) return error(state.error());
  // The state is passed on as the pointer get returned, not dereferenced as convert_busy and
  // convert_cancel take it.
  auto started = start_deps_download(ctx.app, state.value());
  if (!started) return error(started.error());
  return null_answer();
}

Answer run_probe(const nlohmann::json& args, const CommandContext& ctx) {
  auto input = read_string_arg(args, "input", "convert_probe");
  if (!input) return error(input.error());
  auto info = convert_probe(ctx.app, input.value());
  if (!info) return error(info.error());
  return to_json(info.value());
}

Answer run_busy(const CommandContext& ctx) {
  auto state = ctx.states.get<ConvertState>("state", "convert_busy");
  if (!state) return error(state.error());
  // The busy flag is answered as a plain JSON boolean.
  return nlohmann::ordered_json(convert_busy(*state.value()));
}

Answer run_cancel(const CommandContext& ctx) {
  auto state = ctx.states.get<ConvertState>("state", "convert_cancel");
  if (!state) return error(state.error());
  convert_cancel(*state.value());
  return null_answer();
}

// The state comes first here, then the request.
Answer run_start(const nlohmann::json& args, const CommandContext& ctx) {
  constexpr std::string_view command = "convert_start";
  // The state lookup runs before req is read, so a missing state is reported even when req is also
  // absent.
  auto state = ctx.states.get<ConvertState>("state", command);
  if (!state) return error(state.error());
  const nlohmann::json* req = nullptr;
  // Looked up by hand rather than with find_arg, which is local to command_args.cpp. The error
  // text below has the same shape as its missing-key error.
  if (args.is_object()) {
    auto it = args.find("req");
    if (it != args.end()) req = &*it;
  }
  if (req == nullptr) {
    return error(invalid_args_text("req", command, "command convert_start missing required key req"));
  }
  auto parsed = convert_req_from_json(*req);
  // A malformed request keeps the parser's reason but gains the invalid-args prefix for key req.
  if (!parsed) return error(invalid_args_text("req", command, parsed.error()));
  // The parsed request is moved into convert_start.
  auto started = convert_start(ctx.app, state.value(), std::move(parsed).value());
  if (!started) return error(started.error());
  return null_answer();
}

}  // namespace

std::optional<Result<nlohmann::ordered_json>> invoke_convert_command(std::string_view name,
                                                                     const nlohmann::json& args,
                                                                     const CommandContext& ctx) {
  if (name == "convert_deps") return run_convert_deps(ctx);
  if (name == "convert_download_deps") return run_download_deps(ctx);
  if (name == "convert_probe") return run_probe(args, ctx);
  if (name == "convert_busy") return run_busy(ctx);
  if (name == "convert_cancel") return run_cancel(ctx);
  if (name == "convert_start") return run_start(args, ctx);
  // Other names are left to the caller; nullopt means "not ours", not an error.
  return std::nullopt;
}

}  // namespace tv
