#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/child_process.h"
#include "velmora/os_error.h"

extern char** environ;

namespace velmora::platform {

namespace {

// The folders searched when neither the caller nor the environment names any (as execvp does).
constexpr std::string_view DEFAULT_SEARCH_PATH = "/bin:/usr/bin";

// The folders of a ":"-separated list such as PATH.
std::vector<std::filesystem::path> split_search_path(std::string_view folders) {
  std::vector<std::filesystem::path> out;
  while (!folders.empty()) {
    const std::size_t end = std::min(folders.find(':'), folders.size());
    out.emplace_back(folders.substr(0, end));
    folders.remove_prefix(end == folders.size() ? end : end + 1);
  }
  return out;
}

void close_fd(int& fd) noexcept {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Finds a bare program name in the search folders. Empty entries are skipped, so the current folder
// is never searched by accident. Answers the path, or the errno of the failure: EACCES when only
// non-executable candidates were found, else ENOENT.
Result<std::string, int> find_program(const ProcessInvocation& invocation) {
  if (invocation.program.empty()) return make_error(ENOENT);
  if (invocation.program.find('/') != std::string::npos) return invocation.program;
  std::vector<std::filesystem::path> folders;
  if (invocation.search_folders) {
    folders = *invocation.search_folders;
  } else if (const char* path = std::getenv("PATH"); path != nullptr) {
    folders = split_search_path(path);
  } else {
    folders = split_search_path(DEFAULT_SEARCH_PATH);
  }
  int failure = ENOENT;
  for (const std::filesystem::path& folder : folders) {
    if (folder.empty()) continue;
    std::string candidate(folder.native());
    if (candidate.back() != '/') candidate += '/';
    candidate += invocation.program;
    struct stat info {};
    if (::stat(candidate.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    failure = EACCES;
  }
  return make_error(failure);
}

// posix_spawn's attribute and file-action objects, destroyed on every way out.
struct SpawnSetup {
  posix_spawnattr_t attr{};
  posix_spawn_file_actions_t actions{};
  bool attr_ready = false;
  bool actions_ready = false;

  SpawnSetup() = default;
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    if (attr_ready) posix_spawnattr_destroy(&attr);
    if (actions_ready) posix_spawn_file_actions_destroy(&actions);
  }
};

// Signal state of the child: nothing blocked, every signal at its default action (the launcher may
// ignore SIGPIPE, which an exec would otherwise hand down).
int prepare_attributes(SpawnSetup& setup) {
  if (const int rc = posix_spawnattr_init(&setup.attr); rc != 0) return rc;
  setup.attr_ready = true;
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  if (const int rc = posix_spawnattr_setsigmask(&setup.attr, &none); rc != 0) return rc;
  if (const int rc = posix_spawnattr_setsigdefault(&setup.attr, &all); rc != 0) return rc;
  return posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

int prepare_actions(SpawnSetup& setup, const ProcessInvocation& invocation, int out_write, int err_write) {
  posix_spawn_file_actions_t* actions = &setup.actions;
  if (const int rc = posix_spawn_file_actions_init(actions); rc != 0) return rc;
  setup.actions_ready = true;
  if (invocation.input == ChildInput::Empty) {
    if (const int rc = posix_spawn_file_actions_addopen(actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        rc != 0) {
      return rc;
    }
  }
  switch (invocation.output) {
    case ChildOutput::Collect:
      if (const int rc = posix_spawn_file_actions_adddup2(actions, out_write, STDOUT_FILENO); rc != 0)
        return rc;
      if (const int rc = posix_spawn_file_actions_adddup2(actions, err_write, STDERR_FILENO); rc != 0)
        return rc;
      break;
    case ChildOutput::Discard:
      if (const int rc = posix_spawn_file_actions_addopen(actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
          rc != 0) {
        return rc;
      }
      if (const int rc = posix_spawn_file_actions_adddup2(actions, STDOUT_FILENO, STDERR_FILENO); rc != 0) {
        return rc;
      }
      break;
    case ChildOutput::Inherit: break;
  }
  if (invocation.working_dir) {
    if (const int rc = posix_spawn_file_actions_addchdir_np(actions, invocation.working_dir->c_str());
        rc != 0) {
      return rc;
    }
  }
  // Whatever descriptors the launcher holds (sockets, files of other tasks) stay out of the child.
  return posix_spawn_file_actions_addclosefrom_np(actions, STDERR_FILENO + 1);
}

ExitStatus decode_status(int raw) {
  ExitStatus status;
  if (WIFEXITED(raw)) {
    status.exited = true;
    status.code = WEXITSTATUS(raw);
  } else if (WIFSIGNALED(raw)) {
    status.code = WTERMSIG(raw);
  }
  return status;
}

// Reads both pipes until each reports its end.
Status<int> drain(int& out_fd, int& err_fd, std::string& out, std::string& err) {
  std::array<char, 65536> buffer{};
  while (out_fd >= 0 || err_fd >= 0) {
    std::array<pollfd, 2> fds{pollfd{out_fd, POLLIN, 0}, pollfd{err_fd, POLLIN, 0}};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return make_error(errno);
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      int& fd = i == 0 ? out_fd : err_fd;
      std::string& sink = i == 0 ? out : err;
      const ssize_t got = ::read(fd, buffer.data(), buffer.size());
      if (got > 0) {
        sink.append(buffer.data(), static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close_fd(fd);
      }
    }
  }
  return ok_unit;
}

}  // namespace

struct ChildProcess::State {
  pid_t pid = -1;
  int out_fd = -1;
  int err_fd = -1;
  std::optional<ExitStatus> status;

  State(pid_t child, int out, int err) : pid(child), out_fd(out), err_fd(err) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  // Reaps the child if it was not waited for: at once when it has ended, else in the background.
  ~State() {
    close_fd(out_fd);
    close_fd(err_fd);
    if (pid <= 0 || status) return;
    int raw = 0;
    pid_t reaped = 0;
    do {
      reaped = ::waitpid(pid, &raw, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    if (reaped == 0) {
      // Still running: a background thread collects it when it ends.
      try {
        std::thread([child = pid] {
          int ignored = 0;
          while (::waitpid(child, &ignored, 0) < 0 && errno == EINTR) {
          }
        }).detach();
      } catch (...) {
        // Without a thread the child stays a zombie until the launcher ends; nothing else to do.
      }
    }
  }
};

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&& other) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept = default;
ChildProcess::~ChildProcess() = default;

std::uint32_t ChildProcess::pid() const {
  return state_ && state_->pid > 0 ? static_cast<std::uint32_t>(state_->pid) : 0;
}

Result<ProcessOutput> ChildProcess::wait() {
  ProcessOutput output;
  if (!state_ || state_->pid <= 0) return make_error(os_error_text(ECHILD));
  State& state = *state_;
  if (state.status) {
    output.status = *state.status;
    return output;
  }
  if (const auto drained = drain(state.out_fd, state.err_fd, output.out, output.err); !drained) {
    close_fd(state.out_fd);
    close_fd(state.err_fd);
  }
  int raw = 0;
  for (;;) {
    if (::waitpid(state.pid, &raw, 0) >= 0) break;
    if (errno != EINTR) return make_error(last_os_error_text());
  }
  state.status = decode_status(raw);
  output.status = *state.status;
  return output;
}

Result<ChildProcess> start_process(const ProcessInvocation& invocation) {
  // The system reads every name and argument only up to a NUL: such a start would run another
  // program, in another folder, or with arguments cut short.
  const auto holds_nul = [](std::string_view text) { return text.find('\0') != std::string_view::npos; };
  bool refused = holds_nul(invocation.program) ||
                 (invocation.working_dir && holds_nul(invocation.working_dir->native()));
  for (const std::string& arg : invocation.args) refused = refused || holds_nul(arg);
  if (refused) return make_error(os_error_text(EINVAL));

  auto program = find_program(invocation);
  if (!program) return make_error(os_error_text(program.error()));

  std::array<int, 2> out_pipe{-1, -1};
  std::array<int, 2> err_pipe{-1, -1};
  auto close_pipes = [&] {
    for (int& fd : out_pipe) close_fd(fd);
    for (int& fd : err_pipe) close_fd(fd);
  };
  if (invocation.output == ChildOutput::Collect) {
    if (::pipe2(out_pipe.data(), O_CLOEXEC) != 0 || ::pipe2(err_pipe.data(), O_CLOEXEC) != 0) {
      const int code = errno;
      close_pipes();
      return make_error(os_error_text(code));
    }
  }

  SpawnSetup setup;
  int rc = prepare_attributes(setup);
  if (rc == 0) rc = prepare_actions(setup, invocation, out_pipe[1], err_pipe[1]);
  if (rc != 0) {
    close_pipes();
    return make_error(os_error_text(rc));
  }

  std::vector<char*> argv;
  argv.reserve(invocation.args.size() + 2);
  argv.push_back(
      const_cast<char*>(invocation.program.c_str()));  // NOLINT(cppcoreguidelines-pro-type-const-cast)
  for (const std::string& arg : invocation.args) {
    argv.push_back(const_cast<char*>(arg.c_str()));  // NOLINT(cppcoreguidelines-pro-type-const-cast)
  }
  argv.push_back(nullptr);

  pid_t pid = -1;
  rc = ::posix_spawn(&pid, program->c_str(), &setup.actions, &setup.attr, argv.data(), environ);
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  if (rc != 0) {
    close_pipes();
    return make_error(os_error_text(rc));
  }
  return ChildProcess(std::make_unique<ChildProcess::State>(pid, std::exchange(out_pipe[0], -1),
                                                            std::exchange(err_pipe[0], -1)));
}

Result<ProcessOutput> run_process(const ProcessInvocation& invocation) {
  auto child = start_process(invocation);
  if (!child) return make_error(std::move(child.error()));
  return child->wait();
}

}  // namespace velmora::platform
