#include "window_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace velmora::window::testing {

namespace {

std::vector<std::string> merged_environment(const std::map<std::string, std::string>& changes) {
  std::map<std::string, std::string> all;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const auto equals = text.find('=');
    if (equals != std::string::npos) all[text.substr(0, equals)] = text.substr(equals + 1);
  }
  for (const auto& [name, value] : changes) {
    if (value.empty()) {
      all.erase(name);
    } else {
      all[name] = value;
    }
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : all) out.push_back(name + "=" + value);
  return out;
}

pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment,
            int out_fd, int err_fd) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const auto env_text = merged_environment(environment);
  std::vector<char*> env;
  for (const auto& entry : env_text) env.push_back(const_cast<char*>(entry.c_str()));
  env.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  if (err_fd >= 0) posix_spawn_file_actions_adddup2(&actions, err_fd, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A group of its own, so that the whole tree (the web view's processes too) can be ended.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int error = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
  return pid;
}

int decode_status(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment) {
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe");
  pid_ = spawn(argv, environment, out_pipe[1], err_pipe[1]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  out_reader_ = std::thread([this, fd = out_pipe[0]] { pump(fd, out_); });
  err_reader_ = std::thread([this, fd = err_pipe[0]] { pump(fd, err_); });
}

Child::~Child() {
  // The web view's processes may outlive the launcher for a moment: the whole group goes.
  if (pid_ > 0) ::kill(-pid_, SIGKILL);
  kill_now();
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
}

void Child::pump(int fd, std::string& sink) {
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    std::lock_guard lock(mutex_);
    sink.append(buffer, static_cast<std::size_t>(got));
    changed_.notify_all();
  }
  ::close(fd);
  std::lock_guard lock(mutex_);
  changed_.notify_all();
}

std::optional<std::string> Child::wait_for_line(const std::function<bool(const std::string&)>& match,
                                                std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::unique_lock lock(mutex_);
  for (;;) {
    std::size_t start = 0;
    for (std::size_t end = out_.find('\n'); end != std::string::npos; end = out_.find('\n', start)) {
      std::string line = out_.substr(start, end - start);
      if (match(line)) return line;
      start = end + 1;
    }
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) return std::nullopt;
  }
}

std::optional<std::string> Child::wait_for_report(const std::string& prefix,
                                                  std::chrono::milliseconds limit) {
  const std::string head = "velmora-test: " + prefix;
  auto line = wait_for_line([&](const std::string& text) { return text.rfind(head, 0) == 0; }, limit);
  if (!line) return std::nullopt;
  return line->substr(std::string("velmora-test: ").size());
}

std::optional<int> Child::wait_exit(std::chrono::milliseconds limit) {
  if (status_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      status_ = decode_status(status);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(20ms);
  }
}

void Child::kill_now() {
  if (pid_ <= 0 || status_) return;
  // The launcher's group: the launcher and the web view's processes it started.
  ::kill(-pid_, SIGKILL);
  if (!status_) {
    int status = 0;
    if (::waitpid(pid_, &status, 0) == pid_) status_ = decode_status(status);
  }
}

std::string Child::finish_output() {
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
  return out();
}

std::string Child::out() const {
  std::lock_guard lock(mutex_);
  return out_;
}

std::string Child::err() const {
  std::lock_guard lock(mutex_);
  return err_;
}

std::string run_tool(const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& environment) {
  Child child(argv, environment);
  if (!child.wait_exit()) return {};
  return child.finish_output();
}

XServer::XServer(bool window_manager) {
  int ready[2];
  if (::pipe(ready) != 0) throw std::runtime_error("pipe");
  // Xvfb writes the display number it took to the descriptor named by -displayfd once it accepts
  // connections. -noreset: by default the server resets when its last client leaves and closes
  // every connection still being set up, so a launcher connecting just as an X tool (xdotool,
  // xprop, import) disconnects found "the display cannot be opened", about one start in twenty.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, ready[0]);
  posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> argv{"Xvfb",         "-displayfd", "3",   "-screen", "0",
                                "1920x1080x24", "-nolisten",  "tcp", "-noreset"};
  std::vector<char*> args;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  const int error = posix_spawnp(&server_, "Xvfb", &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ready[1]);
  if (error != 0) throw std::runtime_error(std::string("cannot start Xvfb: ") + std::strerror(error));
  std::string number;
  char c = 0;
  pollfd wait{ready[0], POLLIN, 0};
  while (::poll(&wait, 1, 20000) > 0 && ::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(ready[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not report its display");
  display_ = ":" + number;
  if (window_manager) {
    manager_ = std::make_unique<Child>(std::vector<std::string>{"openbox", "--sm-disable"}, environment());
    // openbox announces itself on the root window once it manages it.
    const auto deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
    while (std::chrono::steady_clock::now() < deadline &&
           run_tool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, environment()).find("window id") ==
               std::string::npos) {
      std::this_thread::sleep_for(50ms);
    }
  }
}

XServer::~XServer() {
  manager_.reset();
  if (server_ > 0) {
    ::kill(server_, SIGTERM);
    int status = 0;
    ::waitpid(server_, &status, 0);
  }
}

std::map<std::string, std::string> XServer::environment() const {
  // Xvfb has no GPU: the web view's GL is Mesa's software renderer, whose use from WebKit's GPU
  // painting threads now and then crashes the page process (a segfault inside swrast_dri.so on a
  // "SkiaGPUWorker" thread, seen in this machine's kernel log at the times of failed runs). WebKit
  // paints on the CPU instead; the compositor still draws through GL.
  return {{"DISPLAY", display_},
          {"WAYLAND_DISPLAY", ""},
          {"XAUTHORITY", ""},
          {"WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1"}};
}

std::filesystem::path test_hook_launcher() {
  return VELMORA_LAUNCHER_TEST_HOOK;
}

std::unique_ptr<Child> start_launcher(const XServer& display, const std::filesystem::path& local_app_data,
                                      const LaunchOptions& options) {
  std::filesystem::create_directories(local_app_data);
  auto environment = display.environment();
  environment["LOCALAPPDATA"] = local_app_data.string();
  // Everything the web view keeps outside its data folder stays in the scratch folder as well.
  environment["XDG_DATA_HOME"] = (local_app_data / "xdg-data").string();
  environment["XDG_CACHE_HOME"] = (local_app_data / "xdg-cache").string();
  environment["XDG_CONFIG_HOME"] = (local_app_data / "xdg-config").string();
  // And its temporary folder: the launcher keeps fixed names there (the game bundle while it is
  // unpacked), which two launchers of different test runs must not share.
  std::filesystem::create_directories(local_app_data / "tmp");
  environment["TMPDIR"] = (local_app_data / "tmp").string();
  if (!options.page_script.empty()) {
    const auto script = local_app_data / "page-script.js";
    std::ofstream(script, std::ios::binary) << options.page_script;
    environment["VELMORA_TEST_PAGE_SCRIPT"] = script.string();
  }
  for (const auto& [name, value] : options.environment) environment[name] = value;
  return std::make_unique<Child>(std::vector<std::string>{test_hook_launcher().string()}, environment);
}

std::optional<std::string> wait_for_launcher_window(const XServer& display) {
  const auto deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string id = run_tool(
        {"xdotool", "search", "--onlyvisible", "--name", "^GTA: Velmora Launcher$"}, display.environment());
    if (!id.empty()) return id.substr(0, id.find('\n'));
    std::this_thread::sleep_for(50ms);
  }
  return std::nullopt;
}

std::vector<ChildProcessInfo> child_processes(pid_t parent) {
  std::vector<ChildProcessInfo> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string id = entry.path().filename().string();
    if (id.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    std::getline(stat, text);
    const auto open = text.find('(');
    const auto close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close + 2 > text.size()) continue;
    int ppid = 0;
    char state = 0;
    if (std::sscanf(text.c_str() + close + 2, "%c %d", &state, &ppid) == 2 && ppid == parent) {
      found.push_back({static_cast<pid_t>(std::stoi(id)), text.substr(open + 1, close - open - 1)});
    }
  }
  return found;
}

}  // namespace velmora::window::testing
