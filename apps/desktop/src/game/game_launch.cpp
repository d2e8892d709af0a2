#include "game/game_launch.h"

#include <cstdio>
#include <filesystem>
#include <utility>

#include "core/task_runtime.h"
#include "game/file_text.h"
#include "platform/files.h"
#include "platform/process_list.h"
#include "velmora/ascii.h"
#include "velmora/json/writer.h"
#include "velmora/path_text.h"

namespace velmora::game {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::seconds EARLY_EXIT_THRESHOLD{5};

// Leftover copies of the game or its CEF browser process that run from the game folder would
// hold its files; they are ended before the new start. Kill failures are passed over.
void stop_leftover_processes(const std::string& game_folder) {
  for (const platform::ProcessEntry& process : platform::list_processes()) {
    // Only the two ASCII names matter, and no other text lower-cases to either of them, so ASCII
    // case folding of the raw name decides as well as full Unicode folding would.
    const std::string name = ascii_lower(process.name);
    if (name != GAME_EXECUTABLE && name != CEF_PROCESS) continue;
    if (!process.executable || !path_lies_under(*process.executable, game_folder)) continue;
    (void)platform::kill_process(process.pid);
  }
}

}  // namespace

std::vector<std::string> game_arguments(const std::string& ip, std::uint16_t port,
                                        const std::string& nickname) {
  return {"-c", "-h", ip, "-p", std::to_string(port), "-n", nickname};
}

std::optional<std::string> early_exit_message(std::chrono::nanoseconds elapsed) {
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  if (whole >= EARLY_EXIT_THRESHOLD) return std::nullopt;
  const auto nanos = (elapsed - whole).count();
  const float seconds = static_cast<float>(whole.count()) + static_cast<float>(nanos) / 1e9F;
  char text[96];
  std::snprintf(text, sizeof text, "Game exited unexpectedly after %.1fs. Check GTA:SA installation.",
                static_cast<double>(seconds));
  return std::string(text);
}

Result<std::uint32_t> launch_game(std::shared_ptr<WindowHandle> window, std::shared_ptr<EventSink> events,
                                  const std::string& game_folder, const std::string& ip, std::uint16_t port,
                                  const std::string& nickname) {
  const fs::path exe = fs::path(game_folder) / GAME_EXECUTABLE;
  if (!platform::is_present(exe)) return make_error("gta_sa.exe not found in target path");

  stop_leftover_processes(game_folder);

  platform::ProcessInvocation invocation;
  // Absolute, so that the change into the working folder does not move it.
  std::error_code error;
  const fs::path program = fs::absolute(exe, error);
  invocation.program = (error ? exe : program).string();
  invocation.args = game_arguments(ip, port, nickname);
  if (!game_folder.empty()) invocation.working_dir = fs::path(game_folder);
  // The game gets the launcher's standard handles, input included.
  invocation.input = platform::ChildInput::Inherit;
  invocation.output = platform::ChildOutput::Inherit;
  auto started = platform::start_process(invocation);
  if (!started) return make_error("Failed to start GTA:SA: " + started.error());

  const auto pid = static_cast<std::uint32_t>(started->pid());
  // The runtime's tasks are copyable functions; the process handle travels behind a shared pointer.
  auto game = std::make_shared<platform::ChildProcess>(std::move(started).value());
  spawn_task([game, window = std::move(window), events = std::move(events)]() mutable {
    watch_game_process(std::move(*game), std::move(window), std::move(events));
  });
  return pid;
}

void watch_game_process(platform::ChildProcess game, std::shared_ptr<WindowHandle> window,
                        std::shared_ptr<EventSink> events) {
  (void)window->send_window_request(WindowRequest::Hide);
  const auto start = std::chrono::steady_clock::now();
  (void)game.wait();  // a failed wait counts as the end of the game
  const auto elapsed = std::chrono::steady_clock::now() - start;

  (void)window->send_window_request(WindowRequest::Show);
  (void)window->send_window_request(WindowRequest::SetFocus);
  (void)emit_event(*events, "game-exited", "null");
  if (const auto message = early_exit_message(elapsed)) {
    json::Writer payload;
    payload.string(*message);
    (void)emit_event(*events, "game-crashed", payload.take());
  }
}

}  // namespace velmora::game
