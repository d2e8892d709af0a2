// Starting the game with the SA-MP connect arguments, and watching it until it ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/events.h"
#include "core/window.h"
#include "platform/child_process.h"
#include "velmora/result.h"

namespace velmora::game {

inline constexpr std::string_view GAME_EXECUTABLE = "gta_sa.exe";
inline constexpr std::string_view CEF_PROCESS = "cef_process.exe";

// Stops the game and CEF processes still running from the game folder, starts "gta_sa.exe" there
// with the connect arguments, hands it to watch_game_process on the task runtime and answers its
// process id. The window and the event sink must stay usable until the watch ends; both are kept
// alive by the watch.
Result<std::uint32_t> launch_game(std::shared_ptr<WindowHandle> window, std::shared_ptr<EventSink> events,
                                  const std::string& game_folder, const std::string& ip, std::uint16_t port,
                                  const std::string& nickname);

// Hides the window, waits for the game to end, shows and focuses the window, and sends
// "game-exited", then "game-crashed" when the game ran less than five seconds. Blocks the calling
// thread for the game's whole run.
void watch_game_process(platform::ChildProcess game, std::shared_ptr<WindowHandle> window,
                        std::shared_ptr<EventSink> events);

// The game's command line after the program: -c -h <ip> -p <port> -n <nickname>.
std::vector<std::string> game_arguments(const std::string& ip, std::uint16_t port,
                                        const std::string& nickname);

// The "game-crashed" text for a run this long, or nullopt when the run lasted 5 seconds or more.
std::optional<std::string> early_exit_message(std::chrono::nanoseconds elapsed);

}  // namespace velmora::game
