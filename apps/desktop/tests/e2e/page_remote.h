// Drives the launcher's page from a test, as a player's hands would: a small HTTPS server on
// loopback (with the demo service's certificate, which the demo build's web view accepts for
// 127.0.0.1) hands the page one step at a time, and the driver script placed in the page runs each
// step (find a button by its label, click it, type into a field, wait until the view shows
// something) and posts its outcome back.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

namespace httplib {
class SSLServer;
}

namespace velmora::e2e {

struct StepOutcome {
  bool ok = false;
  nlohmann::json value;  // the step's result (ok)
  std::string error;     // the exception's text, or why no outcome came (not ok)
};

class PageRemote {
 public:
  PageRemote(const std::filesystem::path& cert_file, const std::filesystem::path& key_file);
  ~PageRemote();
  PageRemote(const PageRemote&) = delete;
  PageRemote& operator=(const PageRemote&) = delete;

  // The script to place in the page: the helpers (`h`) and the loop that fetches steps from here.
  [[nodiscard]] std::string driver_script() const;

  // Runs `body`, the body of an async function of the helpers `h`, in the page and waits for its
  // outcome. A page that is hidden keeps running steps; a page that is gone gives no outcome. A step
  // that returns a function has it called after its outcome is back (a click that closes the page).
  StepOutcome run(const std::string& body, std::chrono::milliseconds limit = std::chrono::seconds(60));

 private:
  std::unique_ptr<httplib::SSLServer> server_;
  std::thread thread_;
  int port_ = 0;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<nlohmann::json> pending_;    // steps not fetched yet
  std::map<long, StepOutcome> outcomes_;  // by step id
  // When the page last asked for a step, and the steps it took that have not ended: what a step
  // without an outcome reports, so a failure says where it was lost.
  struct Taken {
    std::chrono::steady_clock::time_point at;
    std::string body;
  };
  std::chrono::steady_clock::time_point last_asked_{};
  std::map<long, Taken> handed_out_;
  long next_id_ = 1;
  bool stopping_ = false;
};

// A JavaScript string literal of `text` (JSON's string form is one).
std::string js_string(const std::string& text);

// Steps a player takes, shared by the tests and the launcher benchmark.
// Waits until the page has answered its first install-state refresh.
std::string first_refresh_step();
// Opens the settings drawer, types `folder` as the game folder, saves and closes the drawer.
std::string choose_game_folder_step(const std::string& folder);

}  // namespace velmora::e2e
