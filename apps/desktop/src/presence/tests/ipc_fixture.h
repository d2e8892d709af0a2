// A Discord folder of the test's own (a temporary folder on Linux, a name prefix in the pipe
// namespace on Windows) and an exchange environment pointed at it, with clocks the test moves by
// hand and a count of connection attempts (each attempt looks up the folder once).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "platform/local_pipe.h"
#include "presence/discord_rpc_state.h"
#include "presence/tests/fake_discord.h"
#include "support/pipe_server.h"

namespace velmora::presence::testing {

inline constexpr std::int64_t WALL_MILLIS = 1700000000123;

class IpcFixture : public ::testing::Test {
 protected:
  struct Clocks {
    std::atomic<std::int64_t> monotonic_ms{1'000'000};
    std::atomic<std::int64_t> wall_ms{WALL_MILLIS};
    std::atomic<int> attempts{0};
  };

  DiscordIpcEnvironment environment(std::chrono::milliseconds io_timeout = std::chrono::seconds(10)) {
    DiscordIpcEnvironment env;
    env.pipe_folders = [clocks = clocks_, folder = folder_.text()] {
      ++clocks->attempts;
      return std::vector<std::string>{folder};
    };
    env.io_timeout = io_timeout;
    env.monotonic_now = [clocks = clocks_] {
      return std::chrono::steady_clock::time_point(std::chrono::milliseconds(clocks->monotonic_ms.load()));
    };
    env.wall_now = [clocks = clocks_] {
      return std::chrono::system_clock::time_point(std::chrono::milliseconds(clocks->wall_ms.load()));
    };
    return env;
  }

  void advance(std::chrono::milliseconds by) { clocks_->monotonic_ms += by.count(); }
  int attempts() const { return clocks_->attempts.load(); }
  const std::string& folder() const { return folder_.text(); }
  void set_wall_millis(std::int64_t millis) { clocks_->wall_ms = millis; }

  static std::string request(std::string_view activity_json, std::string_view nonce_prefix,
                             std::int64_t millis = WALL_MILLIS) {
    return R"({"args":{"activity":)" + std::string(activity_json) + R"(,"pid":)" +
           std::to_string(platform::current_process_id()) + R"(},"cmd":"SET_ACTIVITY","nonce":")" +
           std::string(nonce_prefix) + std::to_string(millis) + "\"}";
  }

 private:
  velmora::testing::PipeFolder folder_;
  std::shared_ptr<Clocks> clocks_ = std::make_shared<Clocks>();
};

}  // namespace velmora::presence::testing
