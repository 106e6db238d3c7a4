#include "app/commands/invoke_handler.h"

#include <array>
#include <utility>

#include "app/commands/command_args.h"
#include "app/commands/convert_commands.h"
#include "app/commands/firewall_commands.h"
#include "app/commands/open_url.h"
#include "app/commands/state_commands.h"

namespace tv {

namespace {

using Json = nlohmann::ordered_json;
using Answer = Result<Json>;
using Handler = Answer (*)(std::string_view name, const nlohmann::json& args, const CommandContext& ctx);

Result<AppStatePtr> shared_state(const CommandContext& ctx, std::string_view command) {
  return ctx.states.get<AppState>("shared", command);
}

// The commands that answer with the snapshot: each reads its argument first, then
// fetches the shared state; the first failure answers.
template <StateSnapshot (*Change)(AppState&, const std::string&)>
Answer string_arg_command(std::string_view name, std::string_view key, const nlohmann::json& args,
                          const CommandContext& ctx) {
  auto value = read_string_arg(args, key, name);
  if (!value) return error(value.error());
  auto shared = shared_state(ctx, name);
  if (!shared) return error(shared.error());
  return snapshot_answer(Change(*shared.value(), value.value()));
}

Answer get_state_command(std::string_view name, const nlohmann::json&, const CommandContext& ctx) {
  auto shared = shared_state(ctx, name);
  if (!shared) return error(shared.error());
  return snapshot_answer(snapshot_state(*shared.value()));
}

Answer set_paused_command(std::string_view name, const nlohmann::json& args, const CommandContext& ctx) {
  auto paused = read_bool_arg(args, "paused", name);
  if (!paused) return error(paused.error());
  auto shared = shared_state(ctx, name);
  if (!shared) return error(shared.error());
  return snapshot_answer(set_paused(*shared.value(), paused.value()));
}

Answer add_folder_command(std::string_view name, const nlohmann::json& args, const CommandContext& ctx) {
  return string_arg_command<add_folder>(name, "path", args, ctx);
}

Answer remove_folder_command(std::string_view name, const nlohmann::json& args, const CommandContext& ctx) {
  return string_arg_command<remove_folder>(name, "id", args, ctx);
}

Answer toggle_folder_command(std::string_view name, const nlohmann::json& args, const CommandContext& ctx) {
  return string_arg_command<toggle_folder>(name, "id", args, ctx);
}

Answer rescan_folders_command(std::string_view name, const nlohmann::json&, const CommandContext& ctx) {
  auto shared = shared_state(ctx, name);
  if (!shared) return error(shared.error());
  return snapshot_answer(rescan_folders(*shared.value()));
}

Answer set_device_name_command(std::string_view name, const nlohmann::json& args, const CommandContext& ctx) {
  return string_arg_command<set_device_name>(name, "name", args, ctx);
}

Answer mark_release_notes_seen_command(std::string_view name, const nlohmann::json& args,
                                       const CommandContext& ctx) {
  return string_arg_command<mark_release_notes_seen>(name, "version", args, ctx);
}

Answer open_url_command(std::string_view name, const nlohmann::json& args, const CommandContext&) {
  auto url = read_string_arg(args, "url", name);
  if (!url) return error(url.error());
  Status opened = open_url(url.value());
  if (!opened) return error(opened.error());
  return Json(nullptr);
}

// The port the HTTP server holds, for the firewall layers that look at ports; the
// commands themselves need no state, so a missing one is not an error.
uint16_t bound_port(const CommandContext& ctx) {
  auto shared = ctx.states.try_get<AppState>();
  return shared ? shared->http_port.load(std::memory_order_relaxed) : DEFAULT_HTTP_PORT;
}

Answer firewall_check_command(std::string_view, const nlohmann::json&, const CommandContext& ctx) {
  auto checked = firewall_check(bound_port(ctx));
  if (!checked) return error(checked.error());
  return Json(checked.value());
}

Answer firewall_add_command(std::string_view, const nlohmann::json&, const CommandContext& ctx) {
  auto added = firewall_add(bound_port(ctx));
  if (!added) return error(added.error());
  return Json(added.value());
}

constexpr std::array<std::pair<std::string_view, Handler>, 11> HANDLERS = {{
    {"get_state", get_state_command},
    {"set_paused", set_paused_command},
    {"add_folder", add_folder_command},
    {"remove_folder", remove_folder_command},
    {"toggle_folder", toggle_folder_command},
    {"rescan_folders", rescan_folders_command},
    {"set_device_name", set_device_name_command},
    {"mark_release_notes_seen", mark_release_notes_seen_command},
    {"open_url", open_url_command},
    {"firewall_check", firewall_check_command},
    {"firewall_add", firewall_add_command},
}};

}  // namespace

std::optional<Result<nlohmann::ordered_json>> invoke_handler(std::string_view name,
                                                             const nlohmann::json& args,
                                                             const CommandContext& ctx) {
  // Whole names, byte for byte: "Get_state" or "get_state " are not ours.
  for (const auto& [known, handler] : HANDLERS) {
    if (name == known) return handler(name, args, ctx);
  }
  if (is_convert_command(name)) return invoke_convert_command(name, args, ctx);
  return std::nullopt;
}

}  // namespace tv
