// Child processes: a program started with a list of arguments (never through a shell), standard
// input empty or the launcher's own, and standard output and error collected, discarded or shared
// with the launcher.
//
//   run_process(invocation)    starts the program and waits for it, answering its end and its output;
//   start_process(invocation)  starts it and answers a handle with pid() and a blocking wait().
//
// Start failures are the system's error text (os_error_text), e.g. that of a missing file for a
// program that is not there; callers put their own prefix in front. A started child is always reaped: a
// handle dropped before wait() hands the child to a background reaper, so no zombie stays behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "velmora/result.h"

namespace velmora::platform {

enum class ChildOutput {
  Collect,  // standard output and error go to pipes; wait() answers what was written
  Discard,  // both go to the null device
  Inherit,  // both are the launcher's own
};

enum class ChildInput {
  Empty,    // the null device: the child reads the end of its input at once
  Inherit,  // the launcher's own standard input
};

struct ProcessInvocation {
  // A path (anything holding a separator) is used as it stands; a bare name is looked up in
  // `search_folders`, or in the folders of the PATH environment variable when that is not given.
  std::string program = {};
  // Arguments after the program name, each passed to the program as one argument.
  std::vector<std::string> args = {};
  // Working folder of the child; the launcher's current folder when not given.
  std::optional<std::filesystem::path> working_dir = std::nullopt;
  ChildInput input = ChildInput::Empty;
  ChildOutput output = ChildOutput::Collect;
  // The folders to look for a bare program name in, in order; empty ones are passed over (the
  // current folder is never searched by accident).
  std::optional<std::vector<std::filesystem::path>> search_folders = std::nullopt;
};

// How a child ended: by exiting with an exit code, or ended from outside (a signal on Linux).
struct ExitStatus {
  bool exited = false;  // true: ended by exit with `code`
  // The exit code; for a child ended from outside, the system's number for what ended it (the
  // signal's number on Linux).
  int code = 0;

  [[nodiscard]] bool success() const { return exited && code == 0; }
};

struct ProcessOutput {
  ExitStatus status;
  std::string out;  // standard output, as raw bytes (empty unless collected)
  std::string err;  // standard error, as raw bytes (empty unless collected)
};

class ChildProcess {
 public:
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Reaps the child if wait() was not called: at once when it has ended, else in the background.
  ~ChildProcess();

  // The child's process id as the system's process list shows it.
  [[nodiscard]] std::uint32_t pid() const;

  // Reads the collected output to its end and waits for the child to end. Blocks the calling
  // thread. A second call answers the first call's outcome again (the output is handed out once).
  Result<ProcessOutput> wait();

 private:
  friend Result<ChildProcess> start_process(const ProcessInvocation& invocation);
  // The platform's handles of the child and of its output (defined by each platform's source).
  struct State;
  explicit ChildProcess(std::unique_ptr<State> state);

  std::unique_ptr<State> state_;
};

Result<ChildProcess> start_process(const ProcessInvocation& invocation);

Result<ProcessOutput> run_process(const ProcessInvocation& invocation);

}  // namespace velmora::platform
