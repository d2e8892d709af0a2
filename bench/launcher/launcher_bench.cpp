// A first install of the demo release as a player makes it, in the demo build under Xvfb against
// the content service stand-in on its built-in address (on a loopback of its own): from the click on DOWNLOAD GAME until PLAY
// shows (download, unpacking, then the install-state refresh that hashes the release), beside a shell
// doing the same download with curl (trusting the same authority) and unpacking it with tar, in
// rounds that alternate which goes first; the figure is the median of the paired ratios. (Start to
// first paint and idle memory of the launcher are bench/window_start's.)
//
// Targets: the download and unpacking (click to VERIFYING) at most 1.5 times curl and tar; until
// PLAY, with the refresh that hashes every file of the release, at most 2.5 times.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "page_remote.h"
#include "private_network.h"
#include "velmora/content_service/service.h"
#include "whole_process.h"
#include "window/tests/window_harness.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using velmora::e2e::PageRemote;
using velmora::window::testing::Child;
using velmora::window::testing::XServer;

const fs::path KIT = VELMORA_DEMO_KIT_DIR;
constexpr int ROUNDS = 5;
constexpr double MAX_UNPACKED_RATIO = 1.5;
constexpr double MAX_PLAYABLE_RATIO = 2.5;

class Bench {
 public:
  Bench() : scratch_("launcher") {
    velmora::bench::run_command({VELMORA_DEMO_RELEASE_SCRIPT, "--build", VELMORA_DEMO_BUILD_DIR, "--kit",
                                 KIT.string(), "--root", release().string()});
    velmora::content_service::ServiceOptions options;
    options.root = release();
    options.cert_file = KIT / "tls" / "server.pem";
    options.key_file = KIT / "tls" / "server-key.pem";
    options.port = 8443;
    auto started = velmora::content_service::ContentService::start(options);
    if (!started) throw std::runtime_error("cannot serve on 127.0.0.1:8443: " + started.error());
    service_ = std::move(*started);
    remote_ = std::make_unique<PageRemote>(options.cert_file, options.key_file);
  }

  fs::path release() const { return scratch_.path() / "release"; }

  // Starts the launcher with a data folder of its own; returns once the window is mapped.
  std::unique_ptr<Child> start(const fs::path& data) {
    fs::create_directories(data);
    velmora::window::testing::LaunchOptions options;
    options.page_script = remote_->driver_script();
    auto launcher = velmora::window::testing::start_launcher(display_, data, options);
    if (!velmora::window::testing::wait_for_launcher_window(display_)) throw std::runtime_error("no window");
    return launcher;
  }

  nlohmann::json page(const std::string& body, std::chrono::milliseconds limit = 120s) {
    const auto outcome = remote_->run(body, limit);
    if (!outcome.ok) throw std::runtime_error("page step failed: " + outcome.error);
    return outcome.value;
  }

  void close(std::unique_ptr<Child>& launcher) {
    (void)remote_->run("await h.click('Close Window');", 10s);
    if (!launcher->wait_exit(30s)) launcher->kill_now();
    launcher.reset();
  }

  bool first_install() {
    const fs::path game = scratch_.path() / "game";
    const fs::path data = scratch_.path() / "install";
    {
      auto launcher = start(data);
      page(velmora::e2e::choose_game_folder_step(game.string()));
      std::this_thread::sleep_for(1500ms);  // local storage reaches the disk
      close(launcher);
    }
    const std::string curl_and_tar = "set -e; curl -sS --fail --cacert '" +
                                     (KIT / "tls" / "ca.pem").string() + "' -o '" +
                                     (scratch_.path() / "bundle.tar").string() +
                                     "' https://127.0.0.1:8443/bundles/gtasa-velmora.tar; tar -xf '" +
                                     (scratch_.path() / "bundle.tar").string() + "' -C '" + game.string() +
                                     "'; rm -f '" + (scratch_.path() / "bundle.tar").string() + "'";
    const auto empty_game = [&] {
      fs::remove_all(game);
      fs::create_directories(game);
    };
    std::vector<double> unpacked;  // click to VERIFYING: the download and unpacking, the peer's work
    std::vector<double> playable;  // click to PLAY: and the install-state refresh that hashes the release
    std::vector<double> peer;
    std::vector<double> unpacked_ratios;
    std::vector<double> playable_ratios;
    for (int round = 0; round < ROUNDS; ++round) {
      double to_verifying = 0;
      double to_play = 0;
      const auto install_with_launcher = [&] {
        empty_game();
        auto launcher = start(data);
        page(velmora::e2e::first_refresh_step());
        const auto times = page(
            "const start = performance.now(); let verifying = 0; await h.click('DOWNLOAD GAME');"
            "await h.waitFor(() => { const state = h.primary()?.dataset.launchState;"
            "  if (state === 'VERIFYING' && !verifying) verifying = performance.now() - start;"
            "  return state === 'READY_TO_PLAY'; }, 110000, 'PLAY', 2);"
            "return [verifying, performance.now() - start];");
        close(launcher);
        to_verifying = times[0].get<double>() / 1000;
        to_play = times[1].get<double>() / 1000;
      };
      const auto install_with_curl = [&] {
        empty_game();
        return velmora::bench::run_process_timed({"sh", "-c", curl_and_tar}).seconds;
      };
      double b = 0;
      if (round % 2 == 0) {
        install_with_launcher();
        b = install_with_curl();
      } else {
        b = install_with_curl();
        install_with_launcher();
      }
      unpacked.push_back(to_verifying);
      playable.push_back(to_play);
      peer.push_back(b);
      unpacked_ratios.push_back(to_verifying / b);
      playable_ratios.push_back(to_play / b);
    }
    using velmora::bench::median;
    std::printf("  %-58s median %9.1f ms\n", "first install from the page, click to VERIFYING",
                median(unpacked) * 1e3);
    std::printf("  %-58s median %9.1f ms\n", "first install from the page, click to PLAY",
                median(playable) * 1e3);
    std::printf("  %-58s median %9.1f ms\n", "curl -o bundle.tar && tar -xf bundle.tar", median(peer) * 1e3);
    const std::string rounds = ", median of " + std::to_string(ROUNDS) + " paired runs:";
    const bool met = velmora::bench::report_figure(
        "first install of the demo release, download and unpacking / curl + tar" + rounds,
        median(unpacked_ratios), MAX_UNPACKED_RATIO, "x");
    return velmora::bench::report_figure(
               "first install of the demo release until PLAY (with the refresh) / curl + tar" + rounds,
               median(playable_ratios), MAX_PLAYABLE_RATIO, "x") &&
           met;
  }

 private:
  velmora::bench::ScratchFolder scratch_;
  XServer display_;
  std::unique_ptr<velmora::content_service::ContentService> service_;
  std::unique_ptr<PageRemote> remote_;
};

}  // namespace

int main() {
  // The service takes the demo build's fixed port on a loopback of this process's own.
  if (const auto error = velmora::e2e::enter_private_network(); !error.empty()) {
    std::fprintf(stderr, "bench_launcher: no network of its own for 127.0.0.1:8443: %s\n", error.c_str());
    return 1;
  }
  try {
    Bench bench;
    const auto bundle = fs::file_size(bench.release() / "bundles" / "gtasa-velmora.tar");
    std::printf("launcher in the demo build under Xvfb; demo release bundle %.1f MiB\n",
                static_cast<double>(bundle) / (1 << 20));
    return bench.first_install() ? 0 : 3;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "bench_launcher: %s\n", error.what());
    return 1;
  }
}
