// A first install of the demo release as a player makes it, in the demo build under Xvfb against
// the content service stand-in on its built-in address: from the click on DOWNLOAD GAME until PLAY
// shows (download, unpacking and the install-state refresh that hashes the release), beside a shell
// doing the same download with curl (trusting the same authority) and unpacking it with tar, in
// rounds that alternate which goes first; the figure is the median of the paired ratios. (Start to
// first paint and idle memory of the launcher are bench/window_start's.)
//
// Target: at most 1.5 times curl and tar.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "page_remote.h"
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
constexpr double MAX_INSTALL_RATIO = 1.5;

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
    std::vector<double> ours;
    std::vector<double> peer;
    std::vector<double> ratios;
    for (int round = 0; round < ROUNDS; ++round) {
      const auto install_with_launcher = [&] {
        empty_game();
        auto launcher = start(data);
        page(velmora::e2e::first_refresh_step());
        const double ms = page(
            "const start = performance.now(); await h.click('DOWNLOAD GAME');"
            "await h.waitFor(() => h.primaryText() === 'PLAY', 110000, 'PLAY', 5);"
            "return performance.now() - start;");
        close(launcher);
        return ms / 1000;
      };
      const auto install_with_curl = [&] {
        empty_game();
        return velmora::bench::run_process_timed({"sh", "-c", curl_and_tar}).seconds;
      };
      double a = 0;
      double b = 0;
      if (round % 2 == 0) {
        a = install_with_launcher();
        b = install_with_curl();
      } else {
        b = install_with_curl();
        a = install_with_launcher();
      }
      ours.push_back(a);
      peer.push_back(b);
      ratios.push_back(a / b);
    }
    std::printf("  %-58s median %9.1f ms\n", "first install from the page (click to PLAY)",
                velmora::bench::median(ours) * 1e3);
    std::printf("  %-58s median %9.1f ms\n", "curl -o bundle.tar && tar -xf bundle.tar",
                velmora::bench::median(peer) * 1e3);
    return velmora::bench::report_figure("first install of the demo release / curl + tar, median of " +
                                             std::to_string(ROUNDS) + " paired runs:",
                                         velmora::bench::median(ratios), MAX_INSTALL_RATIO, "x");
  }

 private:
  velmora::bench::ScratchFolder scratch_;
  XServer display_;
  std::unique_ptr<velmora::content_service::ContentService> service_;
  std::unique_ptr<PageRemote> remote_;
};

}  // namespace

int main() {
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
