/*
 * Routes a page call to a handler through the fixed COMMANDS table. dispatch_command runs a
 * handler at once on the calling thread or starts it as a task. A handler reads its arguments in
 * order through take; at the first failure take answers the call with the argument message, and
 * the handler stops. Otherwise the handler calls the feature function and answers through answer
 * or answer_value. Those turn the result into JSON text with a result_json overload, then resolve
 * it, or reject it with the error text, through respond_to_invoke.
 */
#include "shell/dispatcher.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "content/delta_update.h"
#include "content/verify_repair.h"
#include "core/task_runtime.h"
#include "game/game_files.h"
#include "game/game_launch.h"
#include "game/game_settings.h"
#include "game/vehicle_data.h"
#include "install/bundle_download.h"
#include "install/launcher_update.h"
#include "presence/discord_activity_reader.h"
#include "presence/presence_commands.h"
#include "runtimes/preflight.h"
#include "runtimes/runtime_installers.h"
#include "shell/command_args.h"
#include "shell/page_call.h"
#include "velmora/json/object_members.h"
#include "velmora/json/writer.h"
#include "velmora/settings.h"

namespace velmora::shell {

// A success carries JSON text for the page and resolves the call; an error carries a plain message
// and rejects it.
void respond_to_invoke(const PageCall& call, Result<std::string, std::string> outcome) {
  if (outcome) {
    call.answer->resolve(std::move(outcome.value()));
  } else {
    call.answer->reject(std::move(outcome.error()));
  }
}

namespace {

// A command's result as the page receives it: records as their write_json writes them, a text as
// a JSON string, a number as a JSON number, no value as null.
std::string result_json(Unit) {
  // Commands with no value answer with the JSON literal null.
  return "null";
}
std::string result_json(const std::string& text) {
  json::Writer writer;
  writer.string(text);
  return writer.take();
}
// The 32-bit number is written through the 64-bit writer; the value is unchanged.
std::string result_json(std::uint32_t number) {
  json::Writer writer;
  writer.u64(number);
  return writer.take();
}
// Overload resolution prefers the exact non-template overloads above for Unit, std::string and
// std::uint32_t; any other type goes through to_json_text.
template <class Record>
std::string result_json(const Record& record) {
  return json::to_json_text(record);
}

template <class T, class E>
void answer(const PageCall& call, const Result<T, E>& outcome) {
  if (outcome) {
    respond_to_invoke(call, result_json(outcome.value()));
  } else {
    // The error is converted to std::string first, so error types other than text work too,
    // provided they convert.
    respond_to_invoke(call, make_error(std::string(outcome.error())));
  }
}

template <class T>
void answer_value(const PageCall& call, const T& value) {
  respond_to_invoke(call, result_json(value));
}

// Reads one argument into `slot`; on failure answers the call with the reader's message.
template <class T>
bool take(const PageCall& call, Result<T> read, T& slot) {
  // On failure the call has already been answered here, so the caller must return without
  // answering again. The order of take calls decides which message the page sees: in launch_game,
  // a bad gamePath is reported even when ip is missing too.
  if (!read) {
    respond_to_invoke(call, make_error(std::move(read.error())));
    return false;
  }
  slot = std::move(read.value());
  return true;
}

using Args = json::ObjectMembers;

// --- content delivery ------------------------------------------------------------------------

void run_check_launcher_update(const PageCall& call, const ManagedState&, const Args& args) {
  std::optional<std::string> config_url;
  // DEFAULT_CONFIG_URL only fixes the accepted origin. When the page names no address, config_url
  // stays empty and check_launcher_update receives none.
  if (!take(call, get_optional_address_arg(args, call.command, "configUrl", settings::DEFAULT_CONFIG_URL),
            config_url))
    return;
  answer(call, install::check_launcher_update(std::move(config_url)));
}

void run_apply_launcher_update(const PageCall& call, const ManagedState&, const Args& args) {
  std::string download_url;
  std::optional<std::string> expected_sha256;
  // Both arguments are read before the update starts, and a missing downloadUrl stops the command
  // before expectedSha256 is looked at.
  if (!take(call, get_string_arg(args, call.command, "downloadUrl"), download_url)) return;
  if (!take(call, get_optional_string_arg(args, call.command, "expectedSha256"), expected_sha256)) return;
  answer(call, install::apply_launcher_update(std::move(download_url), std::move(expected_sha256)));
}

void run_download_game(const PageCall& call, const ManagedState&, const Args& args) {
  std::string game_folder;
  std::optional<std::string> bundle_url;
  if (!take(call, get_game_folder_arg(args, call.command, "gamePath"), game_folder)) return;
  if (!take(call, get_optional_address_arg(args, call.command, "bundleUrl", settings::DEFAULT_BUNDLE_URL),
            bundle_url))
    return;
  // The event sink is passed by reference, so progress events go to the calling page's sink.
  answer(call, install::download_game(*call.events, std::move(game_folder), std::move(bundle_url)));
}

// `gamePath` and the optional `manifestUrl`, the arguments of the three manifest commands.
struct GameFolderAndManifest {
  std::string game_folder;
  std::optional<std::string> manifest_url;
};

// Returns nullopt only after take has answered the call, so the three callers just return.
std::optional<GameFolderAndManifest> read_game_folder_and_manifest(const PageCall& call, const Args& args) {
  GameFolderAndManifest read;
  if (!take(call, get_game_folder_arg(args, call.command, "gamePath"), read.game_folder)) return std::nullopt;
  if (!take(call, get_optional_address_arg(args, call.command, "manifestUrl", settings::DEFAULT_MANIFEST_URL),
            read.manifest_url))
    return std::nullopt;
  return read;
}

void run_check_delta_update(const PageCall& call, const ManagedState&, const Args& args) {
  auto read = read_game_folder_and_manifest(call, args);
  if (!read) return;
  answer(call, content::check_delta_update(std::move(read->game_folder), std::move(read->manifest_url)));
}

void run_apply_delta_update(const PageCall& call, const ManagedState&, const Args& args) {
  auto read = read_game_folder_and_manifest(call, args);
  if (!read) return;
  answer(call, content::apply_delta_update(*call.events, std::move(read->game_folder),
                                           std::move(read->manifest_url)));
}

void run_verify_and_repair_game(const PageCall& call, const ManagedState&, const Args& args) {
  auto read = read_game_folder_and_manifest(call, args);
  if (!read) return;
  answer(call, content::verify_and_repair_game(*call.events, std::move(read->game_folder),
                                               std::move(read->manifest_url)));
}

void run_check_preflight_runtimes(const PageCall& call, const ManagedState&, const Args& args) {
  std::string game_folder;
  if (!take(call, get_game_folder_arg(args, call.command, "gamePath"), game_folder)) return;
  // check_preflight_runtimes gives a plain value, so the answer goes through answer_value and is
  // never a rejection.
  answer_value(call, runtimes::check_preflight_runtimes(std::move(game_folder)));
}

void run_install_missing_runtimes(const PageCall& call, const ManagedState&, const Args& args) {
  std::string game_folder;
  if (!take(call, get_game_folder_arg(args, call.command, "gamePath"), game_folder)) return;
  answer(call, runtimes::install_missing_runtimes(std::move(game_folder)));
}

// --- game integration and presence ------------------------------------------------------------

void run_check_game_files(const PageCall& call, const ManagedState&, const Args& args) {
  std::string game_folder;
  if (!take(call, get_game_folder_arg(args, call.command, "gamePath"), game_folder)) return;
  // The folder is passed as an lvalue, unlike the content commands above, which move their
  // arguments.
  answer_value(call, game::check_game_files(game_folder));
}

void run_clean_prohibited_scripts(const PageCall& call, const ManagedState&, const Args& args) {
  std::string game_folder;
  if (!take(call, get_game_folder_arg(args, call.command, "gamePath"), game_folder)) return;
  answer(call, game::clean_prohibited_scripts(game_folder));
}

void run_load_game_settings(const PageCall& call, const ManagedState&, const Args& args) {
  std::string game_folder;
  if (!take(call, get_game_folder_arg(args, call.command, "gamePath"), game_folder)) return;
  answer_value(call, game::load_game_settings(game_folder));
}

void run_apply_game_settings(const PageCall& call, const ManagedState&, const Args& args) {
  std::string game_folder;
  game::GameSettings settings;
  if (!take(call, get_game_folder_arg(args, call.command, "gamePath"), game_folder)) return;
  if (!take(call, get_settings_arg(args, call.command, "settings"), settings)) return;
  answer(call, game::apply_game_settings(game_folder, settings));
}

void run_compile_vehicle_data(const PageCall& call, const ManagedState&, const Args& args) {
  std::string game_folder;
  std::string manifest_json;
  if (!take(call, get_game_folder_arg(args, call.command, "gamePath"), game_folder)) return;
  if (!take(call, get_string_arg(args, call.command, "manifestJson"), manifest_json)) return;
  answer(call, game::compile_vehicle_data(game_folder, manifest_json));
}

// The game watch keeps the calling window's handle (which holds the window weakly) and the event
// sink until the game has ended.
void run_launch_game(const PageCall& call, const ManagedState&, const Args& args) {
  std::string game_folder;
  std::string ip;
  // The port starts at zero only to be initialised; it is always overwritten before use, because
  // take fails and returns otherwise.
  std::uint16_t port = 0;
  std::string nickname;
  if (!take(call, get_game_folder_arg(args, call.command, "gamePath"), game_folder)) return;
  if (!take(call, get_string_arg(args, call.command, "ip"), ip)) return;
  if (!take(call, get_port_arg(args, call.command, "port"), port)) return;
  if (!take(call, get_string_arg(args, call.command, "nickname"), nickname)) return;
  answer(call, game::launch_game(call.window, call.events, game_folder, ip, port, nickname));
}

void run_update_discord_presence(const PageCall& call, const ManagedState& state, const Args& args) {
  presence::DiscordActivity activity;
  // The raw member, found or not, goes to the presence reader, which reports a missing key itself.
  if (!take(call, presence::get_activity_arg(args.find("activity"), call.command, "activity"), activity))
    return;
  // The callback holds its own copy of the call, so the answer can be sent after this handler has
  // returned.
  presence::update_discord_presence(state.discord, std::move(activity),
                                    [call](const Status<>& outcome) { answer(call, outcome); });
}

void run_clear_discord_presence(const PageCall& call, const ManagedState& state, const Args&) {
  presence::clear_discord_presence(state.discord, [call](const Status<>& outcome) { answer(call, outcome); });
}

// --- the window -----------------------------------------------------------------------------

// Asks the window to close on a later turn of the event loop; the answer reaches the page first.
void run_close_window(const PageCall& call, const ManagedState&, const Args&) {
  // Without a window the request is skipped, but the call is still answered with success. The
  // request's outcome is discarded.
  if (call.window) static_cast<void>(call.window->send_window_request(WindowRequest::Close));
  answer_value(call, ok_unit);
}

void run_minimize_window(const PageCall& call, const ManagedState&, const Args&) {
  if (call.window) static_cast<void>(call.window->send_window_request(WindowRequest::Minimize));
  answer_value(call, ok_unit);
}

// --- the table ------------------------------------------------------------------------------

enum class Runs { OnUiThread, AsTask };
using CommandBody = void (*)(const PageCall&, const ManagedState&, const Args&);

// One row of the dispatch table: the command name the page sends, where it runs, and its handler.
struct Command {
  std::string_view name;
  Runs runs;
  CommandBody body;
};

// Keep the declared size equal to the number of rows. Missing trailing rows would be
// value-initialised with an empty name and a null body, which find_command could then return for
// an empty command name.
constexpr std::array<Command, 18> COMMANDS = {{
    {"check_launcher_update", Runs::AsTask, run_check_launcher_update},
    {"apply_launcher_update", Runs::AsTask, run_apply_launcher_update},
    {"download_game", Runs::AsTask, run_download_game},
    {"check_delta_update", Runs::AsTask, run_check_delta_update},
    {"apply_delta_update", Runs::AsTask, run_apply_delta_update},
    {"verify_and_repair_game", Runs::AsTask, run_verify_and_repair_game},
    {"check_preflight_runtimes", Runs::OnUiThread, run_check_preflight_runtimes},
    {"install_missing_runtimes", Runs::AsTask, run_install_missing_runtimes},
    {"check_game_files", Runs::OnUiThread, run_check_game_files},
    {"clean_prohibited_scripts", Runs::OnUiThread, run_clean_prohibited_scripts},
    {"load_game_settings", Runs::OnUiThread, run_load_game_settings},
    {"apply_game_settings", Runs::OnUiThread, run_apply_game_settings},
    {"compile_vehicle_data", Runs::OnUiThread, run_compile_vehicle_data},
    {"launch_game", Runs::OnUiThread, run_launch_game},
    {"update_discord_presence", Runs::AsTask, run_update_discord_presence},
    {"clear_discord_presence", Runs::AsTask, run_clear_discord_presence},
    {"close_window", Runs::OnUiThread, run_close_window},
    {"minimize_window", Runs::OnUiThread, run_minimize_window},
}};

// A linear scan in table order: with a duplicate name, the first row wins.
const Command* find_command(std::string_view name) {
  for (const auto& command : COMMANDS) {
    if (command.name == name) return &command;
  }
  return nullptr;
}

// Starts a task that reads the command's arguments, runs its body and answers the call.
void spawn_command_future(PageCall call, ManagedState state, CommandBody body) {
  // The call and state are moved into the task, so the handler's call reference and the argument
  // text stay alive while the task runs. The arguments are split inside the task, off the calling
  // thread.
  spawn_task([call = std::move(call), state = std::move(state), body] {
    body(call, state, json::ObjectMembers::split(call.arguments_json));
  });
}

}  // namespace

// False means the name is not in the table; nothing has been answered, and the caller must handle
// it. True means the handler ran or was started, and the answer may still come later from a task
// or a callback.
bool dispatch_command(PageCall call, const ManagedState& state) {
  const Command* command = find_command(call.command);
  if (command == nullptr) return false;
  if (command->runs == Runs::OnUiThread) {
    // Runs before dispatch_command returns, reading the call and state by reference. The task path
    // below instead takes its own copy of the state.
    command->body(call, state, json::ObjectMembers::split(call.arguments_json));
  } else {
    spawn_command_future(std::move(call), state, command->body);
  }
  return true;
}

}  // namespace velmora::shell
