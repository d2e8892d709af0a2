/*
 * Drives dispatch_command with recorded answers, windows and event sinks. Each test builds a fresh
 * Call, hands a PageCall made from it to the dispatcher, and reads what was settled. Synchronous
 * commands are read right after dispatch returns. Asynchronous ones are awaited through
 * RecordingAnswer::wait. Rejections are compared as whole texts of the form "invalid args `key`
 * for command `name`: reason", and the order of the checks shows the order in which arguments are
 * read. Game-folder cases work on scratch folders, so real files are created and removed.
 */
#include "shell/dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "game/game_settings.h"
#include "net/http_client.h"
#include "runtimes/preflight.h"
#include "support/recorders.h"
#include "support/scratch_folder.h"
#include "velmora/json/writer.h"
#include "velmora/settings.h"
#include "velmora/url_origin.h"

namespace velmora::shell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmora::testing::RecordingEventSink;
using velmora::testing::RecordingWindow;
using velmora::testing::ScratchFolder;

// Stands in for the page's promise: records every answer and the thread that gave it.
class RecordingAnswer : public PendingAnswer {
 public:
  // One settled answer. The thread is recorded so tests can tell a synchronous answer from one
  // given in a task.
  struct Settled {
    bool resolved;
    std::string text;  // the result's JSON text, or the rejection text
    std::thread::id thread;
  };

  // Every answer is recorded, not just the first, so a test can check that there was exactly one.
  void resolve(std::string result_json) override {
    record({true, std::move(result_json), std::this_thread::get_id()});
  }
  void reject(std::string error_text) override {
    record({false, std::move(error_text), std::this_thread::get_id()});
  }

  std::vector<Settled> answers() const {
    std::lock_guard lock(mutex_);
    return answers_;
  }

  // The first answer, waiting for it as long as a task may take on a loaded machine.
  std::optional<Settled> wait() const {
    std::unique_lock lock(mutex_);
    // Returns nullopt only after 60 seconds without any answer. The predicate also covers an
    // answer recorded before the wait began.
    if (!changed_.wait_for(lock, 60s, [this] { return !answers_.empty(); })) return std::nullopt;
    return answers_.front();
  }

 private:
  void record(Settled settled) {
    std::lock_guard lock(mutex_);
    answers_.push_back(std::move(settled));
    // notify_all wakes every waiter, since several threads could be waiting on one answer.
    changed_.notify_all();
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Settled> answers_;
};

// Every Call makes its own recorders. The PageCall gets copies of the shared pointers, so the test
// can still inspect them after the dispatcher or a task has let go of its copy.
struct Call {
  std::shared_ptr<RecordingAnswer> answer = std::make_shared<RecordingAnswer>();
  std::shared_ptr<RecordingWindow> window = std::make_shared<RecordingWindow>();
  std::shared_ptr<RecordingEventSink> events = std::make_shared<RecordingEventSink>();

  PageCall page_call(std::string command, std::string arguments_json) const {
    return PageCall{std::move(command), std::move(arguments_json), window, events, answer};
  }
};

// A function-local static: it is made on first use and the same object is handed to every dispatch
// in the program.
const ManagedState& state() {
  static const ManagedState managed{};
  return managed;
}

// Dispatches one call and waits for its answer (given at once for a synchronous command, from its
// task for an asynchronous one).
RecordingAnswer::Settled dispatch_and_wait(const Call& call, std::string command,
                                           std::string arguments_json) {
  // EXPECT rather than ASSERT, because this function returns a value. The placeholder returned by
  // value_or makes a missing answer fail the caller's comparisons instead of reading an empty
  // optional.
  EXPECT_TRUE(dispatch_command(call.page_call(command, std::move(arguments_json)), state())) << command;
  auto settled = call.answer->wait();
  EXPECT_TRUE(settled) << command << " was never answered";
  return settled.value_or(RecordingAnswer::Settled{false, "<no answer>", {}});
}

void write_file(const fs::path& path, std::string_view bytes) {
  // Parent folders are created first, so nested files such as "moonloader/script.lua" can be
  // written in one call.
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A call whose arguments the command refuses, with the rejection it gets.
struct RefusedCall {
  const char* command;
  const char* arguments;
  const char* rejection;
};

// The arguments hold a valid gamePath, so a false return can come only from the name. The near
// misses cover case, blanks, a missing letter, a shell operation name and a trailing newline. None
// of them may answer or touch the window.
TEST(Dispatcher, OnlyTheEighteenExactNamesAreHandled) {
  for (const char* name : {"Check_game_files", "CHECK_GAME_FILES", "check_game_files ", " check_game_files",
                           "check_game_file", "", "event.listen", "close_window\n", "minimizeWindow"}) {
    const Call call;
    EXPECT_FALSE(dispatch_command(call.page_call(name, R"({"gamePath":"/nowhere"})"), state())) << name;
    EXPECT_TRUE(call.answer->answers().empty()) << name;
    EXPECT_TRUE(call.window->requests().empty()) << name;
  }
}

// The missing-key cases show the reading order. With gamePath, port 70000 and nickname present,
// the fault named is the missing ip, so ip is read before port. With a valid port, the missing
// nickname is named, so nickname comes last. A key spelt in another case counts as missing, and
// arguments that are not an object miss their first key.
TEST(Dispatcher, ArgumentsAreReadInOrderAndTheFirstFaultIsAnswered) {
  const std::vector<RefusedCall> cases = {
      {"check_game_files", "{}",
       "invalid args `gamePath` for command `check_game_files`: command check_game_files missing required "
       "key "
       "gamePath"},
      {"check_game_files", R"({"gamePath":null})",
       "invalid args `gamePath` for command `check_game_files`: invalid type: null, expected a string"},
      {"check_game_files", R"({"gamePath":5})",
       "invalid args `gamePath` for command `check_game_files`: invalid type: integer `5`, expected a "
       "string"},
      {"check_game_files", R"({"gamePath":["/a"]})",
       "invalid args `gamePath` for command `check_game_files`: invalid type: sequence, expected a string"},
      // A lone surrogate cannot become a path; the message names it (value mode: no position).
      {"check_game_files", R"({"gamePath":"\ud800x"})",
       "invalid args `gamePath` for command `check_game_files`: lone leading surrogate in hex escape"},
      {"check_game_files", R"({"gamePath":"a\udc00"})",
       "invalid args `gamePath` for command `check_game_files`: lone trailing surrogate in hex escape"},
      {"check_game_files", R"({"GamePath":"/a"})",
       "invalid args `gamePath` for command `check_game_files`: command check_game_files missing required "
       "key "
       "gamePath"},
      // Arguments that are not an object: every key is missing.
      {"load_game_settings", R"(["/a"])",
       "invalid args `gamePath` for command `load_game_settings`: command load_game_settings missing "
       "required key "
       "gamePath"},
      {"load_game_settings", R"("/a")",
       "invalid args `gamePath` for command `load_game_settings`: command load_game_settings missing "
       "required key "
       "gamePath"},
      {"load_game_settings", "null",
       "invalid args `gamePath` for command `load_game_settings`: command load_game_settings missing "
       "required key "
       "gamePath"},
      {"launch_game", R"({"gamePath":"/a","ip":"127.0.0.1","port":70000,"nickname":"P"})",
       "invalid args `port` for command `launch_game`: invalid value: integer `70000`, expected u16"},
      {"launch_game", R"({"gamePath":"/a","ip":"127.0.0.1","port":-1,"nickname":"P"})",
       "invalid args `port` for command `launch_game`: invalid value: integer `-1`, expected u16"},
      {"launch_game", R"({"gamePath":"/a","ip":"127.0.0.1","port":1.5,"nickname":"P"})",
       "invalid args `port` for command `launch_game`: invalid type: floating point `1.5`, expected u16"},
      {"launch_game", R"({"gamePath":"/a","ip":"127.0.0.1","port":"7777","nickname":"P"})",
       "invalid args `port` for command `launch_game`: invalid type: string \"7777\", expected u16"},
      {"launch_game", R"({"gamePath":"/a","ip":"127.0.0.1","port":null,"nickname":"P"})",
       "invalid args `port` for command `launch_game`: invalid type: null, expected u16"},
      {"launch_game", R"({"gamePath":"/a","port":70000,"nickname":"P"})",
       "invalid args `ip` for command `launch_game`: command launch_game missing required key ip"},
      {"launch_game", R"({"gamePath":"/a","ip":"127.0.0.1","port":7777})",
       "invalid args `nickname` for command `launch_game`: command launch_game missing required key "
       "nickname"},
      {"apply_game_settings", R"({"gamePath":"/a"})",
       "invalid args `settings` for command `apply_game_settings`: command apply_game_settings missing "
       "required key "
       "settings"},
      {"apply_game_settings", R"({"gamePath":"/a","settings":{"memory_limit":512,"graphics_preset":"low"}})",
       "invalid args `settings` for command `apply_game_settings`: missing field `cef_hardware_accel`"},
      {"apply_game_settings", R"({"gamePath":"/a","settings":"high"})",
       "invalid args `settings` for command `apply_game_settings`: invalid type: string \"high\", expected "
       "struct "
       "GameSettings"},
      {"compile_vehicle_data", R"({"gamePath":"/a","manifestJson":{"game":"gta_sa"}})",
       "invalid args `manifestJson` for command `compile_vehicle_data`: invalid type: map, expected a "
       "string"},
  };
  // ASSERT on the return value: if a name were not handled, there would be no answer to index
  // below.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.arguments);
    const Call call;
    ASSERT_TRUE(dispatch_command(call.page_call(c.command, c.arguments), state()));
    // A synchronous command has answered before dispatch_command returns, on the calling thread.
    const auto answers = call.answer->answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_FALSE(answers[0].resolved);
    EXPECT_EQ(answers[0].text, c.rejection);
    EXPECT_EQ(answers[0].thread, std::this_thread::get_id());
  }
}

// These commands reject from another thread, and still exactly once, so their arguments are read
// inside the task rather than before dispatch returns.
TEST(Dispatcher, AnAsynchronousCommandReadsItsArgumentsInItsTask) {
  const std::vector<RefusedCall> cases = {
      {"check_delta_update", "{}",
       "invalid args `gamePath` for command `check_delta_update`: command check_delta_update missing "
       "required key "
       "gamePath"},
      {"check_delta_update", R"({"gamePath":"/a","manifestUrl":5})",
       "invalid args `manifestUrl` for command `check_delta_update`: invalid type: integer `5`, expected a "
       "string"},
      {"apply_launcher_update", R"({"downloadUrl":"https://a","expectedSha256":false})",
       "invalid args `expectedSha256` for command `apply_launcher_update`: invalid type: boolean `false`, "
       "expected "
       "a string"},
      {"download_game", R"({"bundleUrl":"https://a"})",
       "invalid args `gamePath` for command `download_game`: command download_game missing required key "
       "gamePath"},
      {"update_discord_presence", "{}",
       "invalid args `activity` for command `update_discord_presence`: command update_discord_presence "
       "missing "
       "required key activity"},
      {"install_missing_runtimes", R"({"gamePath":null})",
       "invalid args `gamePath` for command `install_missing_runtimes`: invalid type: null, expected a "
       "string"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.arguments);
    const Call call;
    const auto settled = dispatch_and_wait(call, c.command, c.arguments);
    EXPECT_FALSE(settled.resolved);
    EXPECT_EQ(settled.text, c.rejection);
    EXPECT_NE(settled.thread, std::this_thread::get_id());
    EXPECT_EQ(call.answer->answers().size(), 1u);
  }
}

TEST(Dispatcher, AddressesThePageNamesMustLieOnTheBuiltInHosts) {
  // Takes the origin of a built-in default address after net::normalize_url, so refusals are
  // compared with the same origin text the dispatcher reports.
  const auto origin_of = [](std::string_view built_in) {
    const auto normalized = net::normalize_url(built_in);
    EXPECT_TRUE(normalized) << built_in;
    return std::string(url_origin(normalized ? *normalized : std::string()));
  };
  const std::string content = origin_of(settings::DEFAULT_MANIFEST_URL);
  const std::string bundles = origin_of(settings::DEFAULT_BUNDLE_URL);
  const std::string config = origin_of(settings::DEFAULT_CONFIG_URL);
  const auto refusal = [](std::string_view key, std::string_view command, const std::string& origin) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) +
           "`: only addresses on " + origin + " are accepted";
  };
  // A game folder that is not there: a command that runs answers so, or makes it.
  const ScratchFolder scratch;
  const std::string game = (scratch / "game").string();
  // Builds arguments with the missing game folder and one address under the given key.
  const auto with = [&game](std::string_view key, const std::string& address) {
    return json::Writer()
        .begin_object()
        .key("gamePath")
        .string(game)
        .key(key)
        .string(address)
        .end_object()
        .take();
  };
  // The host with any port, taken after "://". It is reused to build addresses with another scheme
  // or an explicit port.
  const std::string host = content.substr(content.find("://") + 3);
  struct Refused {
    std::string command;
    std::string arguments;
    std::string rejection;
  };
  // Each refusal names the key and the origin it must lie on. A user-info prefix, a different
  // scheme and an explicit port all change the origin.
  const std::vector<Refused> refused = {
      {"check_delta_update", with("manifestUrl", "https://elsewhere.example/manifest"),
       refusal("manifestUrl", "check_delta_update", content)},
      // The built-in host as a user name of another host's address.
      {"apply_delta_update", with("manifestUrl", content + "@elsewhere.example/manifest"),
       refusal("manifestUrl", "apply_delta_update", content)},
      // Another scheme or port of the same host is another origin.
      {"verify_and_repair_game", with("manifestUrl", "http://" + host + "/v1/games/samp-dl/manifest"),
       refusal("manifestUrl", "verify_and_repair_game", content)},
      {"check_delta_update", with("manifestUrl", "https://" + host + ":1/v1/games/samp-dl/manifest"),
       refusal("manifestUrl", "check_delta_update", content)},
      {"download_game", with("bundleUrl", "https://elsewhere.example/game.tar"),
       refusal("bundleUrl", "download_game", bundles)},
      {"download_game", with("bundleUrl", "http://elsewhere.example/game.tar"),
       refusal("bundleUrl", "download_game", bundles)},
      {"check_launcher_update", with("configUrl", "https://elsewhere.example/launcher.json"),
       refusal("configUrl", "check_launcher_update", config)},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.command + " " + c.arguments);
    const Call call;
    const auto settled = dispatch_and_wait(call, c.command, c.arguments);
    EXPECT_FALSE(settled.resolved);
    EXPECT_EQ(settled.text, c.rejection);
    // Checked after every refusal: nothing may have made the game folder.
    EXPECT_FALSE(fs::exists(game));  // refused before anything ran
  }
  // Another path on the built-in host, its name in capitals, and a text that is no address at all
  // reach the command, which answers the missing folder before it fetches anything.
  std::string shouted = content;
  // Only the origin part is upper-cased. The answer below shows that this still passes the origin
  // check.
  std::transform(shouted.begin(), shouted.end(), shouted.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  // These four addresses pass the check: another path on the built-in origin, the origin in
  // capitals, an empty text and a text that is no address. They then meet the missing folder,
  // whose answer comes before any request.
  for (const std::string& address : {content + "/another/manifest", shouted + "/v1/games/samp-dl/manifest",
                                     std::string(), std::string("not an address")}) {
    SCOPED_TRACE(address);
    const Call call;
    const auto settled = dispatch_and_wait(call, "check_delta_update", with("manifestUrl", address));
    EXPECT_FALSE(settled.resolved);
    EXPECT_EQ(settled.text, "Game directory does not exist");
  }
}

TEST(Dispatcher, AGameFolderOnAnotherComputerIsRefusedWhereTheSystemHasNetworkPaths) {
  // On Windows these name shares of another computer: the launcher would start a program from
  // there, and connecting hands it the user's credentials. On Linux they are folders of this one.
  for (const char* folder : {R"(\\elsewhere.example\share\game)", "//elsewhere.example/share/game"}) {
    const std::string arguments =
        json::Writer().begin_object().key("gamePath").string(folder).end_object().take();
    for (const char* command : {"check_game_files", "check_delta_update"}) {
      SCOPED_TRACE(std::string(command) + " " + folder);
      const Call call;
      const auto settled = dispatch_and_wait(call, command, arguments);
#ifdef _WIN32
      EXPECT_FALSE(settled.resolved);
      EXPECT_EQ(settled.text, "invalid args `gamePath` for command `" + std::string(command) +
                                  "`: the game folder must be a folder of this computer, not a network path");
#else
      EXPECT_EQ(settled.text.find("invalid args"), std::string::npos) << settled.text;
#endif
    }
  }
}

// manifestUrl is optional, and null is read the same as a missing key. Both reach the folder check
// and get the same answer.
TEST(Dispatcher, OptionalTextsMissingOrNullAreNone) {
  // With no address and a missing folder the delta check answers before any request is made.
  for (const char* arguments :
       {R"({"gamePath":"/nowhere/velmora"})", R"({"gamePath":"/nowhere/velmora","manifestUrl":null})"}) {
    const Call call;
    const auto settled = dispatch_and_wait(call, "check_delta_update", arguments);
    EXPECT_FALSE(settled.resolved);
    EXPECT_EQ(settled.text, "Game directory does not exist");
  }
}

TEST(Dispatcher, GameFolderCommandsRunOnTheCallingThreadAndAnswerTheirRecords) {
  ScratchFolder game;
  write_file(game / "gta_sa.exe", "x");
  write_file(game / "samp.dll", "x");
  write_file(game / "moonloader" / "script.lua", "x");

  // The extra bundleUrl key is ignored. The answer is settled before dispatch returns, and it
  // lists "moonloader" as the prohibited entry.
  const Call status;
  // Extra keys are ignored.
  ASSERT_TRUE(dispatch_command(status.page_call("check_game_files", json::Writer()
                                                                        .begin_object()
                                                                        .key("gamePath")
                                                                        .string(game.text())
                                                                        .key("bundleUrl")
                                                                        .string("https://a")
                                                                        .end_object()
                                                                        .take()),
                               state()));
  ASSERT_EQ(status.answer->answers().size(), 1u);
  EXPECT_EQ(status.answer->answers()[0].text,
            R"({"is_installed":true,"has_prohibited_scripts":true,"prohibited_files":["moonloader"]})");
  EXPECT_TRUE(status.answer->answers()[0].resolved);

  const std::string game_path_args =
      json::Writer().begin_object().key("gamePath").string(game.text()).end_object().take();
  const Call clean;
  // Cleaning answers "null" and removes the moonloader folder from disk.
  ASSERT_TRUE(dispatch_command(clean.page_call("clean_prohibited_scripts", game_path_args), state()));
  ASSERT_EQ(clean.answer->answers().size(), 1u);
  EXPECT_EQ(clean.answer->answers()[0].text, "null");
  EXPECT_FALSE(fs::exists(game / "moonloader"));

  const Call defaults;
  // No settings have been saved yet, so this answer shows the defaults that load_game_settings
  // reports.
  ASSERT_TRUE(dispatch_command(defaults.page_call("load_game_settings", game_path_args), state()));
  ASSERT_EQ(defaults.answer->answers().size(), 1u);
  EXPECT_EQ(defaults.answer->answers()[0].text,
            R"({"memory_limit":1024,"graphics_preset":"high","cef_hardware_accel":true})");

  const Call apply;
  // The settings come as an array, read in field order as memory_limit, graphics_preset and
  // cef_hardware_accel. Putting settings before gamePath shows that key order in the JSON does not
  // matter.
  const std::string apply_args = json::Writer()
                                     .begin_object()
                                     .key("settings")
                                     .raw(R"([512,"low",false])")  // a record may come as an array
                                     .key("gamePath")
                                     .string(game.text())
                                     .end_object()
                                     .take();
  ASSERT_TRUE(dispatch_command(apply.page_call("apply_game_settings", apply_args), state()));
  ASSERT_EQ(apply.answer->answers().size(), 1u);
  EXPECT_EQ(apply.answer->answers()[0].text, "null");
  EXPECT_TRUE(apply.answer->answers()[0].resolved);

  const Call reloaded;
  // Loading again returns the values just applied, so apply_game_settings wrote them where
  // load_game_settings reads.
  ASSERT_TRUE(dispatch_command(reloaded.page_call("load_game_settings", game_path_args), state()));
  ASSERT_EQ(reloaded.answer->answers().size(), 1u);
  EXPECT_EQ(reloaded.answer->answers()[0].text,
            R"({"memory_limit":512,"graphics_preset":"low","cef_hardware_accel":false})");

  const Call preflight;
  ASSERT_TRUE(dispatch_command(preflight.page_call("check_preflight_runtimes", game_path_args), state()));
  ASSERT_EQ(preflight.answer->answers().size(), 1u);
  const std::string text = preflight.answer->answers()[0].text;
  // The free-space value depends on the machine, so only the start of the answer and the fixed
  // required size are checked.
  EXPECT_TRUE(text.starts_with(R"({"disk_space_available_bytes":)")) << text;
  EXPECT_NE(text.find(R"("disk_space_required_bytes":10737418240,)"), std::string::npos) << text;

  const Call vehicles;
  // A manifest of just "{" passes the argument check as a string. The command itself then rejects
  // it with its parse error, which has no "invalid args" prefix.
  ASSERT_TRUE(dispatch_command(vehicles.page_call("compile_vehicle_data", json::Writer()
                                                                              .begin_object()
                                                                              .key("gamePath")
                                                                              .string(game.text())
                                                                              .key("manifestJson")
                                                                              .string("{")
                                                                              .end_object()
                                                                              .take()),
                               state()));
  ASSERT_EQ(vehicles.answer->answers().size(), 1u);
  EXPECT_FALSE(vehicles.answer->answers()[0].resolved);
  EXPECT_EQ(vehicles.answer->answers()[0].text, "EOF while parsing an object at line 1 column 1");
}

TEST(Dispatcher, WindowCommandsGoToTheCallingWindow) {
  const Call close;
  ASSERT_TRUE(dispatch_command(close.page_call("close_window", "{}"), state()));
  ASSERT_EQ(close.answer->answers().size(), 1u);
  EXPECT_TRUE(close.answer->answers()[0].resolved);
  EXPECT_EQ(close.answer->answers()[0].text, "null");
  EXPECT_EQ(close.window->requests(), std::vector<WindowRequest>{WindowRequest::Close});

  const Call minimize;
  // Arguments that are not JSON are still answered "null": the window commands do not read any
  // arguments.
  ASSERT_TRUE(dispatch_command(minimize.page_call("minimize_window", "not json"), state()));
  ASSERT_EQ(minimize.answer->answers().size(), 1u);
  EXPECT_EQ(minimize.answer->answers()[0].text, "null");
  EXPECT_EQ(minimize.window->requests(), std::vector<WindowRequest>{WindowRequest::Minimize});
}

// With no connection made, clearing still resolves "null". The answer comes from the task thread,
// not the caller's.
TEST(Dispatcher, ClearingThePresenceWithoutAConnectionAnswersNullFromItsTask) {
  const Call call;
  const auto settled = dispatch_and_wait(call, "clear_discord_presence", "{}");
  EXPECT_TRUE(settled.resolved);
  EXPECT_EQ(settled.text, "null");
  EXPECT_NE(settled.thread, std::this_thread::get_id());
}

TEST(Dispatcher, LaunchGameAnswersThePidAndTheWatchKeepsTheCallingWindow) {
  ScratchFolder game;
  // The program at VELMORA_GAME_STANDIN is copied in as gta_sa.exe, and a run-ms file holding "0"
  // is written beside it.
  fs::copy_file(VELMORA_GAME_STANDIN, game / "gta_sa.exe");
  write_file(game / "run-ms", "0");

  const Call call;
  const std::string arguments = json::Writer()
                                    .begin_object()
                                    .key("gamePath")
                                    .string(game.text())
                                    .key("ip")
                                    .string("127.0.0.1")
                                    .key("port")
                                    .u64(7777)
                                    .key("nickname")
                                    .string("Player")
                                    .end_object()
                                    .take();
  ASSERT_TRUE(dispatch_command(call.page_call("launch_game", arguments), state()));
  ASSERT_EQ(call.answer->answers().size(), 1u);
  const auto answer = call.answer->answers()[0];
  ASSERT_TRUE(answer.resolved) << answer.text;
  EXPECT_FALSE(answer.text.empty());
  // The answer is settled before dispatch returns, and it is a bare run of digits: the process id
  // as a JSON number.
  EXPECT_EQ(answer.text.find_first_not_of("0123456789"), std::string::npos) << answer.text;

  // The watch hides the window, shows and focuses it when the game has ended, and reports the end.
  ASSERT_TRUE(call.events->wait_for(2, 60s));
  const auto events = call.events->events();
  EXPECT_EQ(events[0].name, "game-exited");
  EXPECT_EQ(events[1].name, "game-crashed");
  EXPECT_EQ(call.window->requests(),
            (std::vector<WindowRequest>{WindowRequest::Hide, WindowRequest::Show, WindowRequest::SetFocus}));
}

}  // namespace
}  // namespace velmora::shell
