// Driving the real launcher in a real window: an X server of its own (Xvfb, optionally with the
// openbox window manager), the launcher built with the test hook started with a page script, its
// output read line by line, and the X tools (xwininfo, xprop, xdotool, import) run against it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmora::window::testing {

using namespace std::chrono_literals;

// Generous bounds for things that normally take a second; a test that hits one has failed.
inline constexpr std::chrono::seconds WAIT_LIMIT{40};

// A child process with its standard output and error collected as they come.
class Child {
 public:
  // `environment` replaces or adds variables; an empty value removes one.
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment);
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();  // kills it when it still runs

  // Waits until standard output holds a line for which `match` is true; returns that line.
  std::optional<std::string> wait_for_line(const std::function<bool(const std::string&)>& match,
                                           std::chrono::milliseconds limit = WAIT_LIMIT);
  // The line beginning with "velmora-test: <prefix>", without "velmora-test: ".
  std::optional<std::string> wait_for_report(const std::string& prefix,
                                             std::chrono::milliseconds limit = WAIT_LIMIT);
  // The exit status (or 128 + signal) once it ended, nothing when it still runs after `limit`.
  std::optional<int> wait_exit(std::chrono::milliseconds limit = WAIT_LIMIT);
  void kill_now();

  // Standard output once the child and everything it started closed it.
  std::string finish_output();
  std::string out() const;
  std::string err() const;
  pid_t pid() const { return pid_; }

 private:
  void pump(int fd, std::string& sink);

  pid_t pid_ = -1;
  std::optional<int> status_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string out_;
  std::string err_;
  std::thread out_reader_;
  std::thread err_reader_;
};

// Runs a program to its end and returns its standard output ("" when it failed).
std::string run_tool(const std::vector<std::string>& argv,
                     const std::map<std::string, std::string>& environment);

// An X server of its own for one test, 1920 x 1080, optionally with openbox managing its windows.
class XServer {
 public:
  explicit XServer(bool window_manager = false);
  ~XServer();
  const std::string& display() const { return display_; }
  std::map<std::string, std::string> environment() const;

 private:
  std::string display_;
  pid_t server_ = -1;
  std::unique_ptr<Child> manager_;
};

// The launcher with the test hook in one test's scratch folder ("LOCALAPPDATA").
struct LaunchOptions {
  std::string page_script;  // JavaScript placed in our page after the page API
  std::map<std::string, std::string> environment;
};

std::unique_ptr<Child> start_launcher(const XServer& display, const std::filesystem::path& local_app_data,
                                      const LaunchOptions& options);

// The id of the window titled "GTA: Velmora Launcher" (hex text as xwininfo takes it), once mapped.
std::optional<std::string> wait_for_launcher_window(const XServer& display);

// The path of the launcher with the test hook.
std::filesystem::path test_hook_launcher();

// A process that another one started, as /proc shows it: its id and its command name.
struct ChildProcessInfo {
  pid_t pid = 0;
  std::string name;
};

// The processes whose parent is `parent` (the web view's processes of a launcher, for one).
std::vector<ChildProcessInfo> child_processes(pid_t parent);

}  // namespace velmora::window::testing
