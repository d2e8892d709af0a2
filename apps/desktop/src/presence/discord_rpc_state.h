// The one shared Discord connection state: the pipe held between presence updates, the
// application id, and when the last connection attempt began, behind one mutex.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/local_pipe.h"

namespace velmora::presence {

struct DiscordRpcInner {
  // The pipe that accepted the handshake; dropped (closed) when a request cannot be written or its
  // answer does not come whole, so that no later answer is read in place of another.
  std::optional<platform::LocalPipe> connection;
  // The Discord application id sent in the handshake.
  std::string client_id;
  // When the last connection attempt began (monotonic clock); never cleared.
  std::optional<std::chrono::steady_clock::time_point> last_connect_attempt;
};

// What the exchange needs from its surroundings; tests replace the folder and the clocks.
struct DiscordIpcEnvironment {
  // The folders searched, in order, for "discord-ipc-0" to "discord-ipc-9", asked at each attempt:
  // the plain place, then those of Discord's Flatpak and Snap packages.
  std::function<std::vector<std::string>()> pipe_folders = [] {
    return platform::local_pipe_folders({"com.discordapp.Discord", "discord"});
  };
  // How long one write, or the wait for one whole answer, may take. A write that cannot finish in
  // time has failed; so has an answer that does not come whole in time.
  std::chrono::milliseconds io_timeout{3000};
  std::function<std::chrono::steady_clock::time_point()> monotonic_now = [] {
    return std::chrono::steady_clock::now();
  };
  std::function<std::chrono::system_clock::time_point()> wall_now = [] {
    return std::chrono::system_clock::now();
  };
};

// A shared handle; copies refer to the same record, which lives as long as the last of them.
class DiscordRpcState {
 public:
  // No connection, the built-in application id, no attempt yet.
  DiscordRpcState();
  explicit DiscordRpcState(DiscordIpcEnvironment environment);

  // Runs body(inner, environment) while holding the lock, waiting for it as long as another holder
  // keeps it. A poisoned lock is released at once and false returned without running `body`. When
  // `body` throws, the lock is poisoned for the rest of the process and the exception goes on.
  template <class F>
  bool with_lock(F&& body) const {
    std::lock_guard lock(shared_->mutex);
    if (shared_->poisoned) return false;
    try {
      std::forward<F>(body)(shared_->inner, std::as_const(shared_->environment));
    } catch (...) {
      shared_->poisoned = true;
      throw;
    }
    return true;
  }

  bool is_poisoned() const;

 private:
  struct Shared {
    Shared(std::string client_id, DiscordIpcEnvironment env)
        : inner{std::nullopt, std::move(client_id), std::nullopt}, environment(std::move(env)) {}
    std::mutex mutex;
    bool poisoned = false;  // guarded by `mutex`
    DiscordRpcInner inner;  // guarded by `mutex`
    const DiscordIpcEnvironment environment;
  };
  std::shared_ptr<Shared> shared_;
};

}  // namespace velmora::presence
