// Stand-in for the shell's portable half until it is part of the build: a small page, a short grant
// list and three commands.
#include <string>

#include "game/game_files.h"
#include "shell/access_rights.h"
#include "shell/app_context.h"
#include "shell/page_call.h"
#include "shell/page_files.h"
#include "velmora/json/reader.h"
#include "velmora/json/writer.h"

namespace velmora::shell {

namespace {
// Served both for the asset key /index.html and for every page-file request.
constexpr std::string_view STAND_IN_PAGE =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Velmora</title></head>"
    "<body style=\"margin:0;background:#123;color:#fff;font:20px sans-serif\">"
    "<div data-velmora-drag-region style=\"height:40px;background:#345\">Velmora</div>"
    "<p>Stand-in page</p></body></html>";
}

// Any name with a dot counts as a shell operation: event.listen goes through the access check,
// while check_game_files goes to dispatch_command.
bool is_shell_operation(std::string_view name) {
  return name.find('.') != std::string_view::npos;
}

std::optional<std::string> check_shell_access(std::string_view operation, std::string_view window_label,
                                              std::string_view page_origin) {
  static const std::string_view granted[] = {"event.listen",
                                             "event.unlisten",
                                             "event.emit",
                                             "event.emit_to",
                                             "app.name",
                                             "app.version",
                                             "app.identifier",
                                             "app.shell_version",
                                             "app.bundle_type",
                                             "window.start_dragging",
                                             "window.internal_toggle_maximize",
                                             "opener.open_url",
                                             "opener.reveal_item_in_dir"};
  bool found = false;
  for (auto name : granted) found = found || name == operation;
  // Access is granted only when the name is on this list, the window label is main and the origin
  // equals APP_ORIGIN exactly; any one failing gives the same ACL refusal. Granted names without
  // an entry in the bridge's table, such as app.bundle_type, are then answered as not found there.
  if (!found || window_label != "main" || page_origin != APP_ORIGIN) {
    return "Command " + std::string(operation) + " not allowed by ACL";
  }
  return std::nullopt;
}

std::optional<std::string> check_open_url(std::string_view url,
                                          std::optional<std::string_view> with_program) {
  for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
    if (url.starts_with(prefix)) return std::nullopt;
  }
  std::string text = "Not allowed to open url " + std::string(url);
  if (with_program) text += " with " + std::string(*with_program);
  return text;
}

std::optional<std::string> get_embedded_asset(std::string_view key) {
  // Only this exact key has content; every other key, including index.html without its slash,
  // gives nothing.
  if (key == "/index.html") return std::string(STAND_IN_PAGE);
  return std::nullopt;
}

// The requested path is ignored: every page file is the same HTML, with a CORS header for
// APP_ORIGIN.
PageFileResponse resolve_page_file(std::string_view) {
  return {std::string(STAND_IN_PAGE),
          "text/html",
          {{"Content-Type", "text/html"}, {"Access-Control-Allow-Origin", std::string(APP_ORIGIN)}}};
}

// Only the identity and one default window are set; the other fields keep their defaults, so the
// asset span is empty and global_page_api is true.
AppContext build_app_context() {
  AppContext context;
  context.product_name = "GTA Velmora Launcher";
  context.version = "1.0.0";
  context.identifier = "com.velmora.launcher";
  context.windows.push_back(MainWindowConfig{});
  return context;
}

void respond_to_invoke(const PageCall& call, Result<std::string, std::string> outcome) {
  if (outcome) {
    call.answer->resolve(std::move(*outcome));
  } else {
    call.answer->reject(std::move(outcome.error()));
  }
}

// Returns true whenever it answered the call, and false for an unknown name, which the bridge
// rejects as not found.
bool dispatch_command(PageCall call, const ManagedState&) {
  if (call.command == "close_window" || call.command == "minimize_window") {
    // The close or minimize request is sent and then answered with null at once, without waiting
    // for the window to act.
    call.window->send_window_request(call.command == "close_window" ? WindowRequest::Close
                                                                    : WindowRequest::Minimize);
    respond_to_invoke(call, std::string("null"));
    return true;
  }
  if (call.command == "check_game_files") {
    auto path = json::parse(call.arguments_json, [](json::Reader& r) -> std::string {
      std::optional<std::string> game_path;
      // Only a gamePath member is read, as a string, and other keys are skipped; if gamePath
      // appears twice, the last value is the one kept.
      r.read_map([&](json::Reader& inner, std::string key) {
        if (key == "gamePath") {
          game_path = inner.read_string();
        } else {
          inner.skip_value();
        }
      });
      if (!game_path) {
        // A missing key throws inside the parse, so it comes back as the error result and is
        // rejected with this text.
        throw json::ReadError(
            "invalid args `gamePath` for command `check_game_files`: command check_game_files missing "
            "required key "
            "gamePath");
      }
      return *game_path;
    });
    if (!path) {
      respond_to_invoke(call, make_error(path.error()));
      return true;
    }
    // The result of the game-file check is answered as its JSON text.
    respond_to_invoke(call, json::to_json_text(game::check_game_files(*path)));
    return true;
  }
  return false;
}

}  // namespace velmora::shell
