// A local IPC endpoint of another program of this user, opened by name for reading and writing:
// a named pipe under "\\.\pipe\" on Windows, a Unix stream socket in the user's runtime folder on
// Linux. Reads and writes block the calling thread, each bounded by a deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/failure.h"
#include "velmora/result.h"

namespace velmora::platform {

// Looks up one environment variable; nullopt when it is not set.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment.
std::optional<std::string> process_env(const char* name);

// Where the endpoints of local programs live. Linux: the first of $XDG_RUNTIME_DIR, $TMPDIR, $TMP
// and $TEMP that is set and not empty, else "/tmp". Windows: the pipe namespace "\\.\pipe\".
std::string local_pipe_folder(const EnvLookup& env = process_env);

// Where sandboxed packages of a program keep its endpoints, by the package's names.
struct SandboxedPackages {
  std::string_view flatpak_app_id;  // e.g. "com.discordapp.Discord"
  std::string_view snap_name;       // e.g. "discord"
};

// Every folder where the program's endpoints may live, in the order to try them. Linux:
// `local_pipe_folder`, then its "app/<flatpak app id>" and "snap.<snap name>" folders. Windows:
// the pipe namespace alone (packaged programs share it).
std::vector<std::string> local_pipe_folders(const SandboxedPackages& packages,
                                            const EnvLookup& env = process_env);

// The address of the endpoint `name` in `folder` (joined with "/" on Linux).
std::string local_pipe_address(std::string_view folder, std::string_view name);

// The id of this process, as local peers know it.
std::uint32_t current_process_id();

using Deadline = std::chrono::steady_clock::time_point;

class LocalPipe {
 public:
  LocalPipe() = default;
  LocalPipe(LocalPipe&& other) noexcept;
  LocalPipe& operator=(LocalPipe&& other) noexcept;
  LocalPipe(const LocalPipe&) = delete;
  LocalPipe& operator=(const LocalPipe&) = delete;
  ~LocalPipe();

  // Opens an existing endpoint. Fails with the system's text when it does not exist, nobody
  // listens on it, or it is busy (never waits for a busy endpoint).
  static Result<LocalPipe> open(const std::string& address);

  bool is_open() const { return handle_ >= 0; }

  // Writes every byte, or fails with the system's text: `failure_text(Failure::PeerGone)` when
  // the peer went away, `failure_text(Failure::TimedOut)` when the deadline passed (failure.h).
  Status<> write_all(std::span<const std::uint8_t> bytes, Deadline deadline);

  // Reads exactly `out.size()` bytes, or fails: the system's text, "failed to fill whole buffer"
  // when the peer ends the stream first, `failure_text(Failure::TimedOut)` when the deadline
  // passes.
  Status<> read_exact(std::span<std::uint8_t> out, Deadline deadline);

  // Reads and drops exactly `count` bytes, in pieces, with the failures of read_exact.
  Status<> discard(std::uint64_t count, Deadline deadline);

  void close();

 private:
  explicit LocalPipe(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = -1;  // file descriptor (Linux) or HANDLE (Windows); -1 when closed
};

}  // namespace velmora::platform
