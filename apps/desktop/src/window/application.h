// Start-up and the application run: the stale lock of the web view's data folder, the
// registrations of the application (link opener, managed state, setup step, page-call handler), the
// application context built on a thread of its own, and the event loop with the window "main".
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/window.h"
#include "platform/web_window.h"
#include "shell/app_context.h"
#include "shell/page_call.h"
#include "window/page_bridge.h"

namespace velmora::window {

inline constexpr std::size_t CONTEXT_THREAD_STACK_BYTES = 8 * 1024 * 1024;
// The page's own background (--bg in the page's stylesheet): the window shows it from its first
// frame, so a slow start never flashes a light empty frame. A window test holds the two equal.
inline constexpr std::string_view PAGE_BACKGROUND = "#03060a";

// What a build for tests adds to the page: further scripts (after the page API) and channels.
// The launcher itself adds nothing.
struct PageExtras {
  std::vector<platform::UserScript> scripts;
  std::vector<platform::MessageChannel> channels;
  bool console_to_stdout = false;
};

// The folder under which the web view's data folder lies: "LOCALAPPDATA" when it is set and valid
// text, the user's data folder otherwise.
std::filesystem::path local_data_base_folder();
// <base>/<identifier>/EBWebView: where the web view keeps the page's local storage.
std::filesystem::path webview_data_folder(const std::string& identifier);
// "LOCALAPPDATA"/com.velmora.launcher/EBWebView/lockfile, or nothing when "LOCALAPPDATA" is not
// set or not valid text.
std::optional<std::filesystem::path> stale_webview_lock_path();

// Deletes the stale lock file when it is there (a file deletion: a folder at that path stays);
// every failure is ignored.
void delete_stale_webview_lock();

// The process's entry: deletes the stale lock, then runs the application. Never returns.
[[noreturn]] void remove_stale_webview_lock();

// Configures and runs the application; the process ends with status 0 when the last window
// closed, 101 after a message on standard error when start-up fails. Never returns.
[[noreturn]] void run();
[[noreturn]] void run(const PageExtras& extras);

// Runs on the context thread: the built-in application context.
shell::AppContext app_context();

// The running application as the setup step sees it.
class App {
 public:
  virtual ~App() = default;
  // The window with this label, or nothing.
  virtual std::shared_ptr<WindowHandle> get_window(const std::string& label) = 0;
};

// The setup step: Show, Unminimize and SetFocus for the window "main", results ignored.
void setup_main_window(App& app);

// The application as `run` assembles it, in the order of its registrations.
class AppBuilder {
 public:
  AppBuilder& with_link_opener();
  AppBuilder& manage(shell::ManagedState state);
  AppBuilder& setup(std::function<void(App&)> step);
  AppBuilder& on_page_call(PageCallHandler handler);
  AppBuilder& with_page_extras(PageExtras extras);
  // Runs the event loop with the context's window; returns only with the reason when the
  // application cannot be built or run.
  std::string run(shell::AppContext context);

 private:
  bool link_opener_ = false;
  std::shared_ptr<const shell::ManagedState> state_;
  std::function<void(App&)> setup_;
  PageCallHandler handler_;
  PageExtras extras_;
};

}  // namespace velmora::window
