/*
 * Tests game_launch. The pure parts are the early exit message and the connect arguments. The rest
 * runs real processes: a program copied in from VELMORA_GAME_STANDIN writes its working folder and
 * arguments, then its standard input path, into files named by its pid. Leftover starts such
 * copies as old runs of the game. RecordingWindow and RecordingEventSink capture the window
 * requests and the events. The launch tests cover refusals that touch nothing, which old processes
 * the launch kills, and the order of window requests and events once the game ends.
 */
#include "game/game_launch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "game_folder.h"
#include "platform/process_list.h"
#include "support/process_probe.h"
#include "support/recorders.h"
#include "support/standard_input.h"
#include "support/under_wine.h"
#include "velmora/os_error.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace velmora::game {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::GameFolder;
using testing::read_bytes;
using testing::write_bytes;
using velmora::testing::RecordingEventSink;
using velmora::testing::RecordingWindow;

// --- the stand-in game ---

void install_standin(const fs::path& folder, std::string_view name, long run_ms) {
  fs::create_directories(folder);
  // Overwriting lets the same folder get a new copy under the same name.
  fs::copy_file(VELMORA_GAME_STANDIN, folder / name, fs::copy_options::overwrite_existing);
  // One "run-ms" file serves every copy in the folder, giving the run length in milliseconds.
  write_bytes(folder / "run-ms", std::to_string(run_ms));
}

// What the stand-in with this pid recorded: its working folder, then its arguments.
std::optional<std::vector<std::string>> wait_for_record(const fs::path& folder, std::uint32_t pid) {
  // Polls every 5 ms for up to 20 s. The file's parts are separated by NUL bytes, and "parts"
  // starts with one empty element that the first bytes fill. So "dir\0-c\0-h" gives {"dir", "-c",
  // "-h"}.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (const auto bytes = read_bytes(folder / ("args-" + std::to_string(pid)))) {
      std::vector<std::string> parts(1);
      for (const char c : *bytes) {
        if (c == '\0') {
          parts.emplace_back();
        } else {
          parts.back() += c;
        }
      }
      return parts;
    }
    std::this_thread::sleep_for(5ms);
  }
  return std::nullopt;
}

bool is_running(std::uint32_t pid) {
  return velmora::testing::process_runs(pid);
}

// Takes the file of a running program out of its folder, as an update does. Windows refuses to
// delete the file of a running program but lets it be renamed, which is what an updater does there.
void take_away_running_program(const fs::path& file) {
#ifdef _WIN32
  // The rename keeps the process running while its file name is gone. Elsewhere, removing the file
  // unlinks it under the running process.
  fs::rename(file, fs::path(file).concat(".replaced"));
#else
  fs::remove(file);
#endif
}

// A stand-in started by the test itself, as a player's leftover game would be; killed and
// collected at the end of the test whatever happened.
class Leftover {
 public:
  Leftover(const fs::path& folder, std::string_view name) {
    platform::ProcessInvocation invocation;
    invocation.program = (folder / name).string();
    invocation.working_dir = folder;
    invocation.output = platform::ChildOutput::Inherit;
    // Output is inherited. The constructor waits for the record, so the process is known to be
    // running before any test goes on; recorded_ stays false after the 20 s wait runs out.
    auto started = platform::start_process(invocation);
    if (!started) throw std::runtime_error(started.error());
    child_.emplace(std::move(started).value());
    recorded_ = wait_for_record(folder, pid()).has_value();
  }
  Leftover(const Leftover&) = delete;
  Leftover& operator=(const Leftover&) = delete;
  ~Leftover() {
    // The kill is skipped when launch_game already ended the process. The wait runs either way, so
    // the child is always collected.
    if (is_running(pid())) (void)platform::kill_process(pid());
    (void)child_->wait();
  }
  [[nodiscard]] std::uint32_t pid() const { return child_->pid(); }
  [[nodiscard]] bool recorded() const { return recorded_; }
  platform::ExitStatus wait() {
    auto result = child_->wait();
    // A failed wait gives a default ExitStatus.
    return result ? result->status : platform::ExitStatus{};
  }

 private:
  std::optional<platform::ChildProcess> child_;
  bool recorded_ = false;
};

std::vector<WindowRequest> requests_of(const RecordingWindow& window) {
  return window.requests();
}

// The order the watch must produce: hide while the game runs, then show and focus after it ends.
const std::vector<WindowRequest> HIDE_SHOW_FOCUS = {WindowRequest::Hide, WindowRequest::Show,
                                                    WindowRequest::SetFocus};

// --- pure parts ---

TEST(GameLaunchRules, EarlyExitTextHasOneDecimalBelowFiveWholeSeconds) {
  struct Case {
    std::chrono::nanoseconds elapsed;
    std::optional<std::string> seconds;
  };
  // Below five whole seconds the time is rounded to one decimal: 1234 ms gives "1.2" and 3049 ms
  // gives "3.0". 4960 ms rounds up to "5.0" yet is still reported, so the cut-off tests the
  // elapsed time, not the rounded text. Exactly 5 s gives no message.
  const Case cases[] = {
      {0ns, "0.0"},    {1234ms, "1.2"},    {4960ms, "5.0"},        {4999999999ns, "5.0"},
      {3049ms, "3.0"}, {5s, std::nullopt}, {5001ms, std::nullopt}, {90s, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto message = early_exit_message(c.elapsed);
    if (!c.seconds) {
      EXPECT_FALSE(message.has_value()) << c.elapsed.count();
      continue;
    }
    EXPECT_EQ(message, "Game exited unexpectedly after " + *c.seconds + "s. Check GTA:SA installation.");
  }
}

TEST(GameLaunchRules, ConnectArgumentsComeInTheirOrder) {
  // A nickname with spaces and quotes stays one argument, unchanged.
  EXPECT_EQ(game_arguments("203.0.113.5", 7777, " Name \"Q\" "),
            (std::vector<std::string>{"-c", "-h", "203.0.113.5", "-p", "7777", "-n", " Name \"Q\" "}));
  // Index 4 is the port, written in decimal even when it is 0.
  EXPECT_EQ(game_arguments("", 0, "")[4], "0");
}

// --- real processes ---

TEST(GameLaunch, MissingExecutableFailsAndTouchesNoProcess) {
  GameFolder game;
  install_standin(game.path(), "gta_sa.exe", 60000);
  Leftover running(game.path(), "gta_sa.exe");
  ASSERT_TRUE(running.recorded());
  // The old process still runs from the folder, but its file is gone. The launch must refuse
  // before stopping anything, which the next checks confirm.
  take_away_running_program(game / "gta_sa.exe");  // still running from the folder, but the file is gone

  auto window = std::make_shared<RecordingWindow>();
  auto events = std::make_shared<RecordingEventSink>();
  auto launched = launch_game(window, events, game.text(), "127.0.0.1", 7777, "Player");
  ASSERT_FALSE(launched.ok());
  EXPECT_EQ(launched.error(), "gta_sa.exe not found in target path");
  EXPECT_TRUE(is_running(running.pid()));
  EXPECT_TRUE(window->requests().empty());
  EXPECT_TRUE(events->events().empty());
}

TEST(GameLaunch, NulInTheGamePathOrAnArgumentIsRefused) {
  GameFolder game;
  install_standin(game.path(), "gta_sa.exe", 0);
  auto window = std::make_shared<RecordingWindow>();
  auto events = std::make_shared<RecordingEventSink>();
  const std::string nul(1, '\0');
  // A folder path holding a NUL is refused as not found, before any process is started.
  auto launched = launch_game(window, events, game.text() + nul + "x", "127.0.0.1", 7777, "Player");
  ASSERT_FALSE(launched.ok());
  EXPECT_EQ(launched.error(), "gta_sa.exe not found in target path");

  // Cut short at the NUL the game would join under another name.
  launched = launch_game(window, events, game.text(), "127.0.0.1", 7777, "Player" + nul + "Other");
  ASSERT_FALSE(launched.ok());
  // The system's refusal of the argument: Linux's EINVAL, Windows' ERROR_INVALID_PARAMETER.
#ifdef _WIN32
  EXPECT_EQ(launched.error(), "Failed to start GTA:SA: " + os_error_text(ERROR_INVALID_PARAMETER));
#else
  // The start itself fails with the system's text after the prefix.
  EXPECT_EQ(launched.error(), "Failed to start GTA:SA: " + os_error_text(EINVAL));
#endif
  EXPECT_TRUE(window->requests().empty());
  // No "args-" file in the folder means the copied program never ran.
  for (const auto& entry : fs::directory_iterator(game.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with("args-")) << "the game was started";
  }
}

TEST(GameLaunch, StartThatFailsGivesTheSystemText) {
  GameFolder game;
  // A folder of this name passes the presence check but cannot be started.
  fs::create_directory(game / "gta_sa.exe");  // present, but not a program
  auto window = std::make_shared<RecordingWindow>();
  auto events = std::make_shared<RecordingEventSink>();
  auto launched = launch_game(window, events, game.text(), "127.0.0.1", 7777, "Player");
  ASSERT_FALSE(launched.ok());
  // Linux: EACCES. Windows: a folder cannot be opened as a program, ERROR_ACCESS_DENIED (not measured
  // here); Wine 8 (measured) answers ERROR_INVALID_HANDLE.
#ifdef _WIN32
  EXPECT_EQ(launched.error(),
            "Failed to start GTA:SA: " +
                os_error_text(velmora::testing::under_wine() ? ERROR_INVALID_HANDLE : ERROR_ACCESS_DENIED));
#else
  EXPECT_EQ(launched.error(), "Failed to start GTA:SA: " + os_error_text(EACCES));
#endif
  EXPECT_TRUE(window->requests().empty());
}

TEST(GameLaunch, TheGameGetsTheLaunchersStandardInput) {
  GameFolder game;
  install_standin(game.path(), "gta_sa.exe", 0);
  write_bytes(game / "input.txt", "");
  auto window = std::make_shared<RecordingWindow>();
  auto events = std::make_shared<RecordingEventSink>();
  // The lambda keeps the redirection of standard input in force only while launch_game runs, and
  // the child takes it at its start.
  auto launched = [&] {
    const velmora::testing::StandardInputFrom input(game / "input.txt");
    return launch_game(window, events, game.text(), "127.0.0.1", 7777, "Player");
  }();
  ASSERT_TRUE(launched.ok()) << launched.error();
  ASSERT_TRUE(wait_for_record(game.path(), *launched).has_value());
  // The recorded text is compared with the canonical path of "input.txt".
  EXPECT_EQ(read_bytes(game / ("stdin-" + std::to_string(*launched))),
            fs::canonical(game / "input.txt").string());
  // Waiting for both events, the exit and the early exit of a zero-length run, lets the watch end
  // before the folder is removed.
  ASSERT_TRUE(events->wait_for(2, 20s));
}

TEST(GameLaunch, StopsLeftoversOfTheFolderStartsTheGameAndReportsAnEarlyExit) {
  GameFolder game;
  GameFolder other;
  install_standin(game.path(), "gta_sa.exe", 60000);
  // Only the exact names in the folder itself, in any letter case, and "cef_process.exe" in its
  // "cef" subfolder are to be stopped. A longer name, a prefixed name, or the same name in another
  // folder must survive.
  install_standin(game.path(), "GTA_SA.EXE", 60000);
  install_standin(game.path(), "xgta_sa.exe", 60000);
  install_standin(game / "cef", "cef_process.exe", 60000);
  install_standin(game / "cef", "cef_process.exe.old", 60000);
  install_standin(other.path(), "gta_sa.exe", 60000);
  Leftover old_game(game.path(), "gta_sa.exe");
  Leftover old_capitals(game.path(), "GTA_SA.EXE");
  Leftover old_cef(game / "cef", "cef_process.exe");
  Leftover other_name(game.path(), "xgta_sa.exe");
  Leftover longer_name(game / "cef", "cef_process.exe.old");
  Leftover other_folder(other.path(), "gta_sa.exe");
  for (const Leftover* l : {&old_game, &old_capitals, &old_cef, &other_name, &longer_name, &other_folder}) {
    ASSERT_TRUE(l->recorded());
  }
  // An update replaced the program file under the running old game: it still counts as running
  // from the folder.
  take_away_running_program(game / "gta_sa.exe");
  install_standin(game.path(), "gta_sa.exe", 60000);
  // Only the newly launched copy is meant to end after 200 ms, which makes its run an early exit.
  write_bytes(game / "run-ms", "200");  // the new game ends soon

  auto window = std::make_shared<RecordingWindow>();
  auto events = std::make_shared<RecordingEventSink>();
  // The trailing "/" must not stop the folder matching the running processes or change the working
  // folder the game records.
  auto launched = launch_game(window, events, game.text() + "/", "127.0.0.1", 7777, "Nick With Space");
  ASSERT_TRUE(launched.ok()) << launched.error();

  // The kills have finished by the time the command answers.
  EXPECT_FALSE(is_running(old_game.pid()));
  EXPECT_FALSE(is_running(old_capitals.pid()));
  EXPECT_FALSE(is_running(old_cef.pid()));
  EXPECT_TRUE(is_running(other_name.pid()));
  EXPECT_TRUE(is_running(longer_name.pid()));
  EXPECT_TRUE(is_running(other_folder.pid()));
  // Linux: ended by SIGKILL (9). Windows: no signals; the forced kill's exit code, 1.
#ifdef _WIN32
  EXPECT_EQ(old_game.wait().code, 1);
#else
  EXPECT_EQ(old_game.wait().code, 9);
#endif

  const auto record = wait_for_record(game.path(), *launched);
  ASSERT_TRUE(record.has_value());
  // The game runs in the game folder, compared in canonical form, and gets the connect arguments
  // in their order.
  EXPECT_EQ(*record, (std::vector<std::string>{fs::canonical(game.path()).string(), "-c", "-h", "127.0.0.1",
                                               "-p", "7777", "-n", "Nick With Space"}));

  ASSERT_TRUE(events->wait_for(2, 20s));
  const auto got = events->events();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].name, "game-exited");
  // "game-exited" carries a JSON null. "game-crashed" carries a JSON string, hence the quotes in
  // the pattern, with a time from 0.0 to 4.9 seconds.
  EXPECT_EQ(got[0].payload, "null");
  EXPECT_EQ(got[1].name, "game-crashed");
  EXPECT_TRUE(std::regex_match(
      got[1].payload,
      std::regex(R"("Game exited unexpectedly after [0-4]\.[0-9]s\. Check GTA:SA installation\.")")))
      << got[1].payload;
  EXPECT_EQ(requests_of(*window), HIDE_SHOW_FOCUS);
}

TEST(GameLaunch, RunOfFiveSecondsOrMoreOnlyReportsTheExit) {
  GameFolder game;
  // At 5300 ms the run passes five seconds, so only "game-exited" should arrive.
  install_standin(game.path(), "gta_sa.exe", 5300);
  auto window = std::make_shared<RecordingWindow>();
  auto events = std::make_shared<RecordingEventSink>();
  auto launched = launch_game(window, events, game.text(), "127.0.0.1", 7777, "Player");
  ASSERT_TRUE(launched.ok()) << launched.error();

  ASSERT_TRUE(events->wait_for(1, 30s));
  // One more second of waiting shows that no second event follows.
  EXPECT_FALSE(events->wait_for(2, 1s));
  ASSERT_EQ(events->events().size(), 1u);
  EXPECT_EQ(events->events()[0].name, "game-exited");
  EXPECT_EQ(requests_of(*window), HIDE_SHOW_FOCUS);
}

}  // namespace
}  // namespace velmora::game
