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

// "LOCALAPPDATA" when it is set and valid text.
std::optional<std::filesystem::path> local_app_data_folder();
// <base>/<identifier>/EBWebView: where the web view keeps the page's local storage. Start-up takes
// it under "LOCALAPPDATA" (the user's data folder when that is not set) for the web view, and under
// "LOCALAPPDATA" alone for the stale lock.
std::filesystem::path webview_data_folder(const std::filesystem::path& base, std::string_view identifier);
// The web view data folder's "lockfile" under "LOCALAPPDATA", or nothing when it is not set or not
// valid text.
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

// The web view's answer for an address of the page's origin: the embedded page file it names.
platform::WebResource serve_page_file(const std::string& url);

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

// What `run` registers with the application, in the order of its registrations.
struct Registrations {
  bool link_opener = false;
  std::shared_ptr<const shell::ManagedState> state;
  std::function<void(App&)> setup;
  PageCallHandler on_page_call;
  PageExtras extras;
};

// Runs the event loop with the context's window and the registrations; returns only with the
// reason when the application cannot be built or run.
std::string run_event_loop(const Registrations& registrations, shell::AppContext context);

}  // namespace velmora::window
