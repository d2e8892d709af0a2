// The launcher as a player uses it: the demo build (with the window tests' page hook) in a real
// window under Xvfb, against the content service stand-in serving demo releases on the built-in
// address https://127.0.0.1:8443 (in a network namespace of the test's own, so other runs on the
// machine may hold that port too), driven through its page: buttons clicked, fields typed into, the
// view read back. What the native side did is checked on disk, in the stand-in game's record of
// its start and at a stand-in Discord socket. Screenshots of each state go to VELMORA_E2E_SHOTS_DIR.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "page_remote.h"
#include "presence/tests/fake_discord.h"
#include "private_network.h"
#include "support/scratch_folder.h"
#include "velmora/content_service/service.h"
#include "velmora/settings.h"
#include "window/tests/window_harness.h"

namespace velmora::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using window::testing::Child;
using window::testing::XServer;

const fs::path KIT = VELMORA_DEMO_KIT_DIR;
const fs::path BUILD = VELMORA_DEMO_BUILD_DIR;
const fs::path RELEASE_SCRIPT = VELMORA_DEMO_RELEASE_SCRIPT;
const fs::path SHOTS = VELMORA_E2E_SHOTS_DIR;
const std::string GAME_SERVER = VELMORA_E2E_GAME_SERVER;
const std::string GAME_PORT = VELMORA_E2E_GAME_PORT;
constexpr std::uint16_t SERVICE_PORT = 8443;

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string run_or_fail(const std::vector<std::string>& argv) {
  std::string command;
  for (const auto& arg : argv) command += "'" + arg + "' ";
  command += "2>&1";
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  if (::pclose(pipe) != 0) throw std::runtime_error(command + " failed:\n" + output);
  return output;
}

// Every regular file under `folder`, as paths relative to it with "/" between components.
std::set<std::string> files_under(const fs::path& folder) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), folder).generic_string());
  }
  return files;
}

// One line per process that `root` started (itself included) and per thread of it: its name, its
// state, where it sleeps in the kernel and the CPU it used over half a second. What a failed test
// prints, so that a page that stopped answering shows whether the launcher or its web view is busy,
// waiting or gone.
std::string process_report(pid_t root) {
  struct Sample {
    std::string name;
    char state = '?';
    long ppid = 0;
    unsigned long long ticks = 0;
  };
  const auto sample = [](const fs::path& stat_file) -> std::optional<Sample> {
    std::ifstream in(stat_file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    Sample s;
    s.name = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 2));
    std::vector<std::string> fields{std::istream_iterator<std::string>(rest),
                                    std::istream_iterator<std::string>()};
    if (fields.size() < 13) return std::nullopt;
    s.state = fields[0].empty() ? '?' : fields[0][0];
    s.ppid = std::stol(fields[1]);
    s.ticks = std::stoull(fields[11]) + std::stoull(fields[12]);  // utime + stime
    return s;
  };
  const auto take = [&] {
    std::map<long, Sample> all;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/proc", error)) {
      const std::string name = entry.path().filename().string();
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      if (auto s = sample(entry.path() / "stat")) all[std::stol(name)] = *s;
    }
    std::set<long> ours{root};
    for (bool grew = true; grew;) {
      grew = false;
      for (const auto& [pid, s] : all) {
        if (!ours.count(pid) && ours.count(s.ppid)) grew = ours.insert(pid).second || grew;
      }
    }
    std::map<std::pair<long, long>, Sample> threads;  // (process, thread)
    for (const long pid : ours) {
      std::error_code task_error;
      for (const auto& task :
           fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", task_error)) {
        if (auto s = sample(task.path() / "stat"))
          threads[{pid, std::stol(task.path().filename().string())}] = *s;
      }
    }
    return threads;
  };
  const auto before = take();
  std::this_thread::sleep_for(500ms);
  const auto after = take();
  std::ostringstream report;
  for (const auto& [ids, s] : after) {
    std::ifstream wchan_file(fs::path("/proc") / std::to_string(ids.first) / "task" /
                             std::to_string(ids.second) / "wchan");
    std::string wchan;
    std::getline(wchan_file, wchan);
    const auto old = before.find(ids);
    const unsigned long long used = old == before.end() ? 0 : s.ticks - old->second.ticks;
    if (ids.first != ids.second && used == 0 && s.state == 'S') continue;  // idle helper threads
    report << "  " << ids.first << "/" << ids.second << " " << s.name << " " << s.state << " " << wchan
           << " cpu " << used * 1000 / static_cast<unsigned long long>(::sysconf(_SC_CLK_TCK))
           << " ms/500 ms\n";
  }
  return report.str();
}

// The files the launcher itself writes into a game folder besides the release's.
bool written_by_launcher(const std::string& path) {
  return path == ".velmora_cache.json" || path == "sa-mp.cfg" || path == "samp-cef.ini" ||
         path.rfind("modloader/velmora-pack/", 0) == 0;
}

struct GameStart {
  std::string cwd;
  std::vector<std::string> arguments;
  pid_t pid = 0;
};

std::optional<GameStart> read_game_start(const fs::path& record) {
  if (!fs::exists(record)) return std::nullopt;
  GameStart start;
  std::istringstream lines(read_bytes(record));
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("pid=", 0) == 0) start.pid = static_cast<pid_t>(std::stol(line.substr(4)));
    if (line.rfind("cwd=", 0) == 0) start.cwd = line.substr(4);
    if (line.rfind("arg=", 0) == 0) start.arguments.push_back(line.substr(4));
  }
  return start;
}

// A file system of its own (tmpfs) of `size` (as tmpfs reads it: "64m", "64g") mounted on a folder
// for the life of the object. Its size is a bound: memory is taken only for what is written.
class DiskOfItsOwn {
 public:
  DiskOfItsOwn(const fs::path& folder, const std::string& size) : folder_(folder) {
    fs::create_directories(folder_);
    mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~DiskOfItsOwn() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  DiskOfItsOwn(const DiskOfItsOwn&) = delete;
  DiskOfItsOwn& operator=(const DiskOfItsOwn&) = delete;
  [[nodiscard]] bool mounted() const { return mounted_; }

 private:
  fs::path folder_;
  bool mounted_ = false;
};

class EndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Before the X server and any thread: everything this test starts shares the namespace.
    network_error_ = enter_private_network();
    if (network_error_.empty()) display_ = new XServer();
  }
  static void TearDownTestSuite() {
    delete display_;
    display_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(network_error_.empty())
        << "the end-to-end tests serve the demo build's fixed address 127.0.0.1:8443 on a loopback of "
           "their own, and this machine does not give them one: "
        << network_error_;
    fs::create_directories(runtime_);
    fs::create_directories(local_);
    fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
    fs::create_directories(profile_ / "Documents" / "GTA San Andreas User Files" / "SAMP");
    publish(1);
    content_service::ServiceOptions options;
    options.root = release_;
    options.cert_file = KIT / "tls" / "server.pem";
    options.key_file = KIT / "tls" / "server-key.pem";
    options.port = SERVICE_PORT;
    auto started = content_service::ContentService::start(options);
    ASSERT_TRUE(started) << "the content service stand-in cannot serve on 127.0.0.1:8443: "
                         << started.error();
    service_ = std::move(*started);
    remote_ = std::make_unique<PageRemote>(KIT / "tls" / "server.pem", KIT / "tls" / "server-key.pem");
  }

  void TearDown() override {
    if (launcher_) {
      if (HasFailure()) {
        // Whether the launcher and its web view still run, and what they do (the page answering a
        // step or not is part of the screenshot's step below).
        std::cerr << "launcher processes (busy threads, and every process's first):\n"
                  << process_report(launcher_->pid());
        const auto alive = remote_->run("return 'alive';", 10s);
        std::cerr << "the page " << (alive.ok ? "answers steps" : "does not answer steps: " + alive.error)
                  << "\n";
        shot("at-failure");
        std::cerr << "launcher output:\n"
                  << launcher_->out() << "\nlauncher errors:\n"
                  << launcher_->err() << "\n";
      }
      launcher_->kill_now();
    }
  }

  // Publishes demo release `number` into this test's release folder.
  void publish(int number) {
    run_or_fail({RELEASE_SCRIPT.string(), "--build", BUILD.string(), "--kit", KIT.string(), "--root",
                 release_.string(), "--release", std::to_string(number)});
  }

  json manifest() const { return json::parse(read_bytes(release_ / "manifest.json")); }

  // Unpacks the current release's bundle into the game folder, as a finished first install leaves it.
  void install_release() {
    fs::create_directories(game_);
    run_or_fail({"tar", "-xf", (release_ / "bundles" / "gtasa-velmora.tar").string(), "-C", game_.string()});
  }

  // Every file of the manifest that the game needs is in the game folder with the release's bytes.
  void expect_game_matches_release() {
    const json release = manifest();
    for (const auto& file : release["files"]) {
      const std::string path = file["path"];
      if (file["kind"] == "delete") {
        continue;
      }
      ASSERT_TRUE(fs::is_regular_file(game_ / path)) << path;
      EXPECT_TRUE(read_bytes(game_ / path) == read_bytes(release_ / "files" / path)) << path;
    }
  }

  void start_launcher() {
    window::testing::LaunchOptions options;
    options.page_script = remote_->driver_script();
    options.environment = {{"XDG_RUNTIME_DIR", runtime_.string()},
                           {"USERPROFILE", profile_.string()},
                           {"VELMORA_DEMO_GAME_RECORD", record_.string()},
                           {"VELMORA_DEMO_GAME_SECONDS", std::to_string(game_seconds_)}};
    launcher_ = window::testing::start_launcher(*display_, local_, options);
    window_ = window::testing::wait_for_launcher_window(*display_);
    if (!window_) throw std::runtime_error("no launcher window");
    page(first_refresh_step());  // the page has answered its first install-state refresh
  }

  // The player closes the launcher with its close button; the process ends with status 0.
  void close_launcher() {
    // The click comes once the step's outcome is back: the page ends with it.
    page("const close = await h.enabledButton('Close Window'); return () => close.click();", 20s);
    const auto status = launcher_->wait_exit(30s);
    if (!status) throw std::runtime_error("the launcher did not end after its close button");
    EXPECT_EQ(*status, 0);
    launcher_.reset();
  }

  // The player's first start: the game folder typed into the settings drawer and saved, then the
  // launcher closed and opened again, so it starts with that folder.
  void start_with_game_folder() {
    start_launcher();
    page(choose_game_folder_step(game_.string()));
    // A player takes a moment before closing (the web view writes local storage shortly after).
    std::this_thread::sleep_for(1500ms);
    close_launcher();
    start_launcher();
    const json stored = page("return localStorage.getItem('velmora_game_path');");
    if (stored != game_.string())
      throw std::runtime_error("the saved game folder did not come back: " + stored.dump());
  }

  // Runs a step in the page; a step that throws or gives no outcome ends the test.
  json page(const std::string& body, std::chrono::milliseconds limit = 60s, bool want_outcome = true) {
    const StepOutcome outcome = remote_->run(body, limit);
    if (!outcome.ok && want_outcome)
      throw std::runtime_error("page step failed: " + outcome.error + "\nstep: " + body);
    return outcome.value;
  }

  std::string primary() { return page("return h.primaryText();"); }

  // A screenshot of the window (of the whole screen while the window is hidden). The screen is
  // read rather than the window: the web view's drawing is composited onto the screen.
  // `settle` is how long the page is given to reach the screen (see below); a state that lasts only
  // a few seconds is taken with less.
  void shot(const std::string& name, std::chrono::milliseconds settle = 3000ms) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    fs::create_directories(SHOTS);
    const fs::path file =
        SHOTS / (std::string(info->name()) + "-" + std::to_string(++shots_) + "-" + name + ".png");
    std::vector<std::string> command{"import", "-window", "root"};
    if (window_ && window_visible()) {
      // What the page shows reaches the screen later: one to three seconds for a dialog over the
      // blurred, animated view under Xvfb's software drawing.
      page(
          "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); await "
          "h.sleep(" +
              std::to_string(settle.count()) + ");",
          10s, false);
      std::map<std::string, std::string> geometry;
      std::istringstream lines(window::testing::run_tool(
          {"xdotool", "getwindowgeometry", "--shell", *window_}, display_->environment()));
      for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (equals != std::string::npos) geometry[line.substr(0, equals)] = line.substr(equals + 1);
      }
      if (geometry.count("WIDTH") && geometry.count("HEIGHT") && geometry.count("X") && geometry.count("Y")) {
        command.insert(command.end(), {"-crop",
                                       geometry["WIDTH"] + "x" + geometry["HEIGHT"] + "+" + geometry["X"] +
                                           "+" + geometry["Y"],
                                       "+repage"});
      }
    }
    command.push_back(file.string());
    window::testing::run_tool(command, display_->environment());
  }

  bool window_visible() {
    return !window::testing::run_tool(
                {"xdotool", "search", "--onlyvisible", "--name", "^GTA: Velmora Launcher$"},
                display_->environment())
                .empty();
  }

  bool wait_window_visible(bool visible, std::chrono::milliseconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (window_visible() == visible) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  std::optional<GameStart> wait_game_start(std::chrono::milliseconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (auto start = read_game_start(record_)) return start;
      std::this_thread::sleep_for(50ms);
    }
    return std::nullopt;
  }

  // The page listens to the game's events itself, through the page API, from now on.
  void record_game_events() {
    page(
        "window.__e2eEvents = [];"
        "for (const name of ['game-exited', 'game-crashed', 'delta-progress'])"
        "  await window.__VELMORA__.event.listen(name, (e) => window.__e2eEvents.push(e));");
  }

  static inline XServer* display_ = nullptr;
  static inline std::string network_error_;
  testing::ScratchFolder scratch_;
  const fs::path release_ = scratch_ / "release";
  const fs::path game_ = scratch_ / "Games" / "GTA Velmora";
  // The game's folder on a disk with room to spare, so that the launcher's free-space check passes
  // whatever this machine's own disk has left (where mounting is allowed; the machine's disk else).
  const DiskOfItsOwn games_disk_{game_.parent_path(), "64g"};
  const fs::path local_ = scratch_ / "local";
  const fs::path runtime_ = scratch_ / "run";
  const fs::path profile_ = scratch_ / "profile";
  const fs::path record_ = scratch_ / "game-start.txt";
  int game_seconds_ = 6;
  std::unique_ptr<content_service::ContentService> service_;
  std::unique_ptr<PageRemote> remote_;
  std::unique_ptr<Child> launcher_;
  std::optional<std::string> window_;
  int shots_ = 0;
};

TEST_F(EndToEnd, FirstInstallDownloadsTheReleaseShowsProgressAndEndsAtPlay) {
  // The bundle comes in pieces (about 6 s in all), so the bar has time to move and be seen; the
  // manifest of the refresh after the download comes late, so the verifying state can be seen.
  const auto bundle_size = fs::file_size(release_ / "bundles" / "gtasa-velmora.tar");
  content_service::Fault slow_bundle;
  slow_bundle.pieces.assign(static_cast<std::size_t>(bundle_size / (1 << 20)), std::size_t{1} << 20);
  slow_bundle.piece_delay = 300ms;
  service_->set_fault("/bundles/gtasa-velmora.tar", slow_bundle);
  content_service::Fault late_manifest;
  late_manifest.stall_before_head = 4000ms;
  service_->set_fault("/v1/games/samp-dl/manifest", late_manifest);

  start_with_game_folder();
  EXPECT_EQ(primary(), "DOWNLOAD GAME");
  shot("not-installed");

  // From the click on, the page notes every value of the bar and whether the verifying state showed.
  page(
      "window.__e2eInstall = { values: [], labels: new Set(), verifying: false };"
      "const watch = setInterval(() => {"
      "  const bar = document.querySelector('.progress-track');"
      "  if (bar) { window.__e2eInstall.values.push(Number(bar.getAttribute('aria-valuenow')));"
      "             window.__e2eInstall.labels.add(bar.innerText.replace(/\\s+/g, ' ').trim()); }"
      "  const state = document.querySelector('.primary-button')?.dataset.launchState;"
      "  if (state === 'VERIFYING') window.__e2eInstall.verifying = h.primaryText();"
      "  if (state === 'READY_TO_PLAY') clearInterval(watch);"
      "}, 20);"
      "await h.click('DOWNLOAD GAME');"
      "await h.waitFor(() => "
      "Number(document.querySelector('.progress-track')?.getAttribute('aria-valuenow')) > 5,"
      " 30000, 'the progress bar');");
  shot("downloading", 500ms);
  page("await h.waitFor(() => window.__e2eInstall.verifying, 60000, 'the verifying state');");
  shot("verifying");
  const json seen = page(
      "return { values: window.__e2eInstall.values, labels: [...window.__e2eInstall.labels],"
      " verifying: window.__e2eInstall.verifying };");
  EXPECT_EQ(seen["verifying"], "LOCKED");
  for (const auto& label : seen["labels"]) {
    EXPECT_EQ(label.get<std::string>().rfind("DOWNLOADING... ", 0), 0u) << label;
  }
  const auto values = seen["values"].get<std::vector<double>>();
  EXPECT_TRUE(std::is_sorted(values.begin(), values.end()));
  EXPECT_GE(std::set<double>(values.begin(), values.end()).size(), 5u) << "the bar hardly moved";

  page("await h.waitFor(() => h.primaryText() === 'PLAY', 30000, 'PLAY');");
  shot("ready-to-play");

  expect_game_matches_release();
  EXPECT_TRUE((fs::status(game_ / "gta_sa.exe").permissions() & fs::perms::owner_exec) != fs::perms::none);
  for (const auto& path : files_under(game_)) {
    EXPECT_TRUE(fs::exists(release_ / "files" / path) || written_by_launcher(path))
        << "unexpected file " << path;
  }
  EXPECT_EQ(service_->request_count("/bundles/gtasa-velmora.tar"), 1u);
}

TEST_F(EndToEnd, PlayWritesTheSettingsAndVehicleDataThenStartsTheGameHiddenUntilItEnds) {
  install_release();
  start_with_game_folder();
  EXPECT_EQ(primary(), "PLAY");
  // The player picks settings other than the defaults and enters a name.
  page(
      "await h.click('Settings');"
      "const pick = (name, value) => { const s = document.querySelector(`select[name=${name}]`);"
      "  s.value = value; s.dispatchEvent(new Event('change', { bubbles: true })); };"
      "pick('memoryLimit', '2048'); pick('graphicsPreset', 'low');"
      "const cef = document.querySelector('input[name=cefAccel]');"
      "if (cef.checked) cef.click();"
      "await h.click('Close Settings');"
      "h.type(document.querySelector('input[name=ucpName]'), 'Carl_Johnson');");
  record_game_events();
  shot("before-play");
  page("await h.click('PLAY');");

  const auto start = wait_game_start();
  ASSERT_TRUE(start.has_value()) << "the game did not start";
  EXPECT_EQ(start->cwd, game_.string());
  EXPECT_EQ(start->arguments,
            (std::vector<std::string>{"-c", "-h", GAME_SERVER, "-p", GAME_PORT, "-n", "Carl_Johnson"}));
  EXPECT_TRUE(wait_window_visible(false)) << "the window stayed on screen while the game ran";
  shot("game-running");

  const std::string samp_cfg =
      "fpslimit=90\nmulticore=1\naudioproxyoff=0\ntimestamp=1\npagesize=15\ndirectmode=1\n";
  EXPECT_EQ(read_bytes(game_ / "sa-mp.cfg"), samp_cfg);
  EXPECT_EQ(read_bytes(profile_ / "Documents" / "GTA San Andreas User Files" / "SAMP" / "sa-mp.cfg"),
            samp_cfg);
  const fs::path pack = game_ / "modloader" / "velmora-pack";
  EXPECT_EQ(read_bytes(pack / "fastman92limitAdjuster_GTASA.ini"),
            "; Fastman92 Limit Adjuster Configuration\n[STREAMING]\nStreaming memory limit = 2048\n\n"
            "[VEHICLES]\nEnable vehicle limit patch = 1\nNumber of vehicle models = 2000\n\n"
            "[HANDLING.CFG]\nEnable handling.cfg limits patch = 1\nNumber of handling IDs = 2000\n\n"
            "[IMG ARCHIVES]\nEnable img archives patch = 1\nNumber of img archives = 25\n");
  EXPECT_EQ(read_bytes(pack / "graphics" / "skygfx.ini"),
            "; SkyGFX Optimized Low-Spec Preset\nbuildingPipe=Default\npedPipe=Default\nvehiclePipe=Default\n"
            "colorFilter=PC\nps2Modulate=0\nenvMapSize=128\nneoWaterDrops=0\n");
  EXPECT_EQ(read_bytes(game_ / "samp-cef.ini"),
            "[CEF]\ndisable_gpu = 1\nhardware_acceleration = 0\ncache_path = cef/cache\n");
  std::string ide = "\n# GTA: Velmora Custom Vehicles\n";
  std::string handling = "\n; GTA: Velmora Custom Vehicle Handling\n";
  const json release = manifest();
  for (const auto& vehicle : release["vehicles"]) {
    ide += vehicle["ide_line"].get<std::string>() + "\n";
    handling += vehicle["handling_line"].get<std::string>() + "\n";
  }
  EXPECT_EQ(read_bytes(pack / "vehicles" / "data" / "vehicles.ide"), ide);
  EXPECT_EQ(read_bytes(pack / "vehicles" / "data" / "handling.cfg"), handling);
  // The release's archive and data file already carry the vehicles: both stay as they were.
  EXPECT_EQ(read_bytes(game_ / "models" / "velmora_vehicles.img"),
            read_bytes(release_ / "files" / "models" / "velmora_vehicles.img"));
  EXPECT_EQ(read_bytes(game_ / "data" / "gta.dat"), read_bytes(release_ / "files" / "data" / "gta.dat"));

  // The game ends by itself after its time; the window comes back and the page hears of it.
  EXPECT_TRUE(wait_window_visible(true)) << "the window did not come back after the game";
  const json events = page(
      "await h.waitFor(() => window.__e2eEvents.some((e) => e.event === 'game-exited'), 30000, "
      "'game-exited');"
      "return window.__e2eEvents.map((e) => e.event);");
  EXPECT_EQ(events, json::array({"game-exited"}));
  EXPECT_EQ(page("return h.dialog() === null;"), true);
  shot("after-game");
  EXPECT_EQ(primary(), "PLAY");
}

TEST_F(EndToEnd, NewReleaseIsOfferedAsDeltaUpdateThatSparesProtectedFiles) {
  install_release();
  // Files of the player's own: a script in the protected "cleo" folder that the new release lists
  // for deletion, a profile under the manifest's protected "userdata", and a script of their own.
  write_bytes(game_ / "cleo" / "old_hud.cs", "player's HUD\n");
  write_bytes(game_ / "userdata" / "profile.ini", "[player]\nname=Carl\n");
  write_bytes(game_ / "cleo" / "my_script.cs", "{$CLEO}\n");
  start_with_game_folder();
  EXPECT_EQ(primary(), "PLAY");
  const std::map<std::string, std::string> protected_files = {
      {"cleo/old_hud.cs", read_bytes(game_ / "cleo" / "old_hud.cs")},
      {"userdata/profile.ini", read_bytes(game_ / "userdata" / "profile.ini")},
      {"cleo/my_script.cs", read_bytes(game_ / "cleo" / "my_script.cs")},
      {"sa-mp.cfg", read_bytes(game_ / "sa-mp.cfg")},
      {"samp-cef.ini", read_bytes(game_ / "samp-cef.ini")},
      {"modloader/velmora-pack/fastman92limitAdjuster_GTASA.ini",
       read_bytes(game_ / "modloader" / "velmora-pack" / "fastman92limitAdjuster_GTASA.ini")},
  };
  close_launcher();

  publish(2);
  content_service::Fault slow_file;
  slow_file.pieces.assign(8, 40000);
  slow_file.piece_delay = 800ms;
  service_->set_fault("/v1/games/samp-dl/file/samp.dll", slow_file);
  start_launcher();
  EXPECT_EQ(primary(), "UPDATE (DELTA)");
  shot("update-offered");
  record_game_events();
  page(
      "await h.click('UPDATE (DELTA)');"
      "await h.waitFor(() => document.querySelector('.progress-track'), 20000, 'the progress bar');");
  shot("updating");
  const json progress = page(
      "await h.waitFor(() => h.primaryText() === 'PLAY', 60000, 'PLAY after the update');"
      "return window.__e2eEvents.filter((e) => e.event === 'delta-progress').map((e) => e.payload);");
  shot("updated");

  EXPECT_EQ(progress.size(), 4u) << progress.dump();  // samp.dll, the handling file, two new models
  expect_game_matches_release();
  EXPECT_FALSE(fs::exists(game_ / "readme.txt")) << "the release's deletion was not carried out";
  for (const auto& [path, bytes] : protected_files) EXPECT_EQ(read_bytes(game_ / path), bytes) << path;
}

// Damages two files of an installed game: one changed in place, one deleted.
void damage(const fs::path& game) {
  std::fstream image(game / "models" / "gta3.img", std::ios::binary | std::ios::in | std::ios::out);
  image.seekp(1000);
  image.put('\x42');
  image.close();
  fs::remove(game / "audio" / "streams" / "radio.dat");
}

TEST_F(EndToEnd, RepairMendsACorruptedAndADeletedFileAndReportsIt) {
  install_release();
  damage(game_);
  start_with_game_folder();
  page(
      "await h.click('Settings'); await h.click('REPAIR FILES');"
      "await h.waitFor(() => h.dialog(), 60000, 'the repair dialog');");
  shot("repair-report");
  const json dialog = page(
      "const d = h.dialog();"
      "return { kind: d.className, title: d.querySelector('.modal-title').innerText,"
      " message: d.querySelector('.modal-message').innerText,"
      " pills: [...d.querySelectorAll('.modal-pill')].map((p) => "
      "[p.querySelector('.modal-pill-label').textContent,"
      "   p.querySelector('.modal-pill-value').textContent, p.dataset.badge]) };");
  const std::size_t entries = manifest()["files"].size();
  const std::size_t needed = entries - 2;  // the two "delete" entries
  EXPECT_EQ(dialog["title"], "Integrity Verification Complete");
  EXPECT_NE(dialog["kind"].get<std::string>().find("modal-info"), std::string::npos) << dialog["kind"];
  EXPECT_EQ(dialog["message"], "Integrity check finished: 2 repaired, 0 deleted.");
  const auto pill = [](const std::string& label, const std::string& value, const std::string& badge) {
    return json::array({label, value, badge});
  };
  EXPECT_EQ(
      dialog["pills"],
      json::array({pill("Checked Files", std::to_string(entries) + " files", "ok"),
                   pill("Verified Intact", std::to_string(needed - 2) + " files", "ok"),
                   pill("Repaired Files", "2 files", "warn"), pill("Prohibited Cleaned", "0 files", "ok"),
                   pill("Digital Signature", "Valid (Ed25519)", "ok")}));
  page(
      "await h.click('CONFIRM'); await h.click('Close Settings');"
      "await h.waitFor(() => h.primaryText() === 'PLAY', 30000, 'PLAY after the repair');");
  expect_game_matches_release();
}

TEST_F(EndToEnd, RepairWhoseDownloadsFailIsNotReportedAsASuccess) {
  install_release();
  damage(game_);
  content_service::Fault unavailable;
  unavailable.status = 503;
  service_->set_fault("/v1/games/samp-dl/file/models/gta3.img", unavailable);
  service_->set_fault("/v1/games/samp-dl/file/audio/streams/radio.dat", unavailable);
  start_with_game_folder();
  page(
      "await h.click('Settings'); await h.click('REPAIR FILES');"
      "await h.waitFor(() => h.dialog(), 60000, 'the repair dialog');");
  shot("repair-failed");
  const json dialog = page(
      "const d = h.dialog();"
      "return { kind: d.className, text: d.innerText,"
      " repaired: [...d.querySelectorAll('.modal-pill')].filter((p) => p.textContent.includes('Repaired'))"
      "   .map((p) => [p.querySelector('.modal-pill-value').textContent, p.dataset.badge])[0] };");
  const std::string kind = dialog["kind"];
  EXPECT_EQ(kind.find("modal-success"), std::string::npos) << kind;
  EXPECT_EQ(kind.find("modal-info"), std::string::npos) << kind;
  EXPECT_NE(dialog["text"].get<std::string>().find("Integrity check finished: 0 repaired, 0 deleted."),
            std::string::npos);
  EXPECT_EQ(dialog["repaired"][1], "err") << dialog.dump();
  EXPECT_NE(dialog["repaired"][0].get<std::string>().find("not repaired"), std::string::npos)
      << dialog.dump();
  EXPECT_FALSE(fs::exists(game_ / "audio" / "streams" / "radio.dat"));
}

TEST_F(EndToEnd, ProhibitedScriptsLockPlayUntilAutoCleanRemovesThem) {
  install_release();
  write_bytes(game_ / "moonloader" / "aimbot.lua", "-- not allowed\n");
  write_bytes(game_ / "SAMPFUNCS.asi", "not allowed");
  start_with_game_folder();
  const json locked = page(
      "const b = h.primary(); return { text: h.primaryText(), disabled: b.disabled,"
      " box: h.text().includes('Blocked scripts: moonloader, SAMPFUNCS.asi') };");
  shot("locked");
  EXPECT_EQ(locked["text"], "LOCKED");
  EXPECT_EQ(locked["disabled"], true);
  EXPECT_EQ(locked["box"], true);

  page("await h.click('Auto-Clean'); await h.waitFor(() => h.primaryText() === 'PLAY', 30000, 'PLAY');");
  shot("cleaned");
  EXPECT_FALSE(fs::exists(game_ / "moonloader"));
  EXPECT_FALSE(fs::exists(game_ / "SAMPFUNCS.asi"));
  expect_game_matches_release();
}

TEST_F(EndToEnd, TooLittleFreeSpaceShowsTheStorageAlertAndDownloadsNothing) {
  DiskOfItsOwn disk(game_.parent_path(), "64m");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a small tmpfs needs root";
  start_with_game_folder();
  page("await h.click('DOWNLOAD GAME'); await h.waitFor(() => h.dialog(), 30000, 'the storage alert');");
  shot("storage-alert");
  const json dialog = page(
      "const d = h.dialog(); return { title: d.querySelector('.modal-title').innerText, kind: d.className,"
      " pills: [...d.querySelectorAll('.modal-pill')].map((p) => "
      "[p.querySelector('.modal-pill-label').textContent,"
      "   p.querySelector('.modal-pill-value').textContent]) };");
  EXPECT_EQ(dialog["title"], "Storage Space Alert");
  EXPECT_NE(dialog["kind"].get<std::string>().find("modal-warning"), std::string::npos);
  EXPECT_EQ(dialog["pills"], json::parse(R"([["Available Space","0.1 GB"],["Required Space","10.0 GB"]])"));
  page("await h.click('CONFIRM');");
  EXPECT_EQ(primary(), "DOWNLOAD GAME");
  EXPECT_EQ(service_->request_count("/bundles/gtasa-velmora.tar"), 0u);
  close_launcher();
}

TEST_F(EndToEnd, PresenceReachesDiscordWithTheLauncherAndTheGameRecords) {
  presence::testing::FakeDiscord discord(runtime_, 0);
  install_release();
  start_with_game_folder();
  // The player sees the server online (the page has read the server list) before entering a name.
  page(
      "await h.waitFor(() => document.querySelector('.status-dot-online'), 30000, 'the server online');"
      "h.type(document.querySelector('input[name=ucpName]'), 'Big_Smoke');"
      "document.querySelector('input[name=ucpName]').blur();"
      "await h.click('PLAY');");
  ASSERT_TRUE(wait_game_start().has_value());
  ASSERT_TRUE(wait_window_visible(true)) << "the window did not come back after the game";

  std::vector<json> activities;
  bool handshake = false;
  const auto read_frames = [&] {
    activities.clear();
    for (const auto& frame : discord.frames()) {
      const json payload = json::parse(frame.payload, nullptr, false);
      if (frame.opcode == 0) {
        handshake = handshake || payload.value("client_id", "") == settings::DISCORD_CLIENT_ID;
      } else if (payload.value("cmd", "") == "SET_ACTIVITY" && payload["args"].contains("activity")) {
        activities.push_back(payload["args"]["activity"]);
      }
    }
  };
  // The launcher's record follows the game's end as the page's presence job gets to it: on a busy
  // machine that takes more than a moment, so the test waits for it (up to a bound).
  const auto last_record = [&]() -> std::string {
    for (auto a = activities.rbegin(); a != activities.rend(); ++a) {
      const std::string state = a->value("state", "");
      if (state == "In Launcher" || state == "Playing on GTA: Velmora") return state;
    }
    return {};
  };
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  for (read_frames(); last_record() != "In Launcher" && std::chrono::steady_clock::now() < deadline;
       read_frames()) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(handshake) << "no handshake with the built-in application id";
  auto find = [&](const std::string& details, const std::string& state) {
    return std::find_if(activities.begin(), activities.end(), [&](const json& a) {
      return a.value("state", "") == state && a.value("details", "") == details;
    });
  };
  const auto in_launcher = find("UCP: Big_Smoke", "In Launcher");
  const auto playing = find("UCP: Big_Smoke", "Playing on GTA: Velmora");
  ASSERT_NE(in_launcher, activities.end()) << json(activities).dump();
  ASSERT_NE(playing, activities.end()) << json(activities).dump();
  EXPECT_LT(in_launcher, playing);
  EXPECT_EQ((*playing)["assets"]["large_text"], "GTA: Velmora (SA-MP 0.3.DL)");
  EXPECT_EQ((*playing)["assets"]["small_text"], GAME_SERVER + ":" + GAME_PORT);
  EXPECT_EQ((*playing)["party"]["size"], json::array({42, 500}));
  EXPECT_EQ((*in_launcher)["assets"]["small_text"], "42 online");
  // After the game the launcher record comes back.
  EXPECT_EQ(last_record(), "In Launcher") << json(activities).dump();
}

TEST_F(EndToEnd, NameSettingsAndLanguageSurviveARestart) {
  install_release();
  game_seconds_ = 0;  // the game ends at once: the launcher tells of a crash
  start_with_game_folder();
  page(
      "await h.click('Settings');"
      "await h.click('Bahasa Indonesia (ID)');"
      "const pick = (name, value) => { const s = document.querySelector(`select[name=${name}]`);"
      "  s.value = value; s.dispatchEvent(new Event('change', { bubbles: true })); };"
      "pick('memoryLimit', '512'); pick('graphicsPreset', 'low');"
      "const cef = document.querySelector('input[name=cefAccel]');"
      "if (cef.checked) cef.click();"
      "await h.click('Simpan & Terapkan');"
      "await h.waitFor(() => h.text().includes('Settings applied to game files.'), 20000, 'the save');"
      "await h.click('Close Settings');"
      "h.type(document.querySelector('input[name=ucpName]'), '  Sweet_Johnson ');"
      "await h.click('MAIN');");
  ASSERT_TRUE(wait_game_start().has_value());
  page("await h.waitFor(() => h.dialog(), 30000, 'the crash notice');");
  shot("crash-notice");
  EXPECT_EQ(page("return h.dialog().querySelector('.modal-title').innerText;"), "Diagnostic Notice");
  page("await h.click('CONFIRM');");
  std::this_thread::sleep_for(1500ms);
  close_launcher();

  start_launcher();
  shot("after-restart");
  const json restored = page(
      "await h.click('Pengaturan');"
      "return { name: document.querySelector('input[name=ucpName]').value, play: h.primaryText(),"
      " folder: document.querySelector('input[name=gameDir]').value,"
      " memory: document.querySelector('select[name=memoryLimit]').value,"
      " preset: document.querySelector('select[name=graphicsPreset]').value,"
      " cef: document.querySelector('input[name=cefAccel]').checked,"
      " locale: localStorage.getItem('velmora_locale'), stored: localStorage.getItem('velmora_game_path') "
      "};");
  shot("settings-after-restart");
  EXPECT_EQ(restored["name"], "Sweet_Johnson");
  EXPECT_EQ(restored["play"], "MAIN");
  EXPECT_EQ(restored["folder"], game_.string()) << restored.dump();
  EXPECT_EQ(restored["memory"], "512");
  EXPECT_EQ(restored["preset"], "low");
  EXPECT_EQ(restored["cef"], false);
  EXPECT_EQ(restored["locale"], "id");
}

}  // namespace
}  // namespace velmora::e2e
