// The system's window with a web view in it: one top-level window showing pages of one local
// origin served by the application, user scripts placed in those pages, a message channel from the
// page to native code, scripts evaluated in the page, and the window operations. Everything here
// runs on the UI thread (the thread that calls run_web_window) unless it says otherwise. The shell
// above it (apps/desktop/src/window) holds no system call of its own.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmora::platform {

// One answer to a request of the web view for an address of the local origin.
struct WebResource {
  std::string body;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
};

enum class ScriptTime { DocumentStart, DocumentEnd };

// A script placed in every page of the local origin, in the top frame only, before (DocumentStart)
// or after (DocumentEnd) the page's own parsing; pages of any other origin never get it.
struct UserScript {
  std::string source;
  ScriptTime time = ScriptTime::DocumentStart;
};

// What the page can post to native code: a named channel of the web view; the text arrives with
// the address of the page that the web view shows at that moment. How a page script reaches the
// channel is the backend's: `page_post_function`.
struct MessageChannel {
  std::string name;
  std::function<void(std::string text, std::string page_url)> receive;
};

struct WebWindowOptions {
  std::string title;
  int inner_width = 800;  // logical pixels
  int inner_height = 600;
  bool centred = false;
  bool resizable = true;
  bool decorated = true;
  std::optional<std::string> icon_png;  // PNG bytes; none, or unreadable: no icon
  // The colour ("#rrggbb") the window and its web view show until the page paints, and wherever the
  // page draws nothing; empty: the system's default.
  std::string background_colour;

  std::string scheme;     // the local origin's scheme, registered secure and CORS-enabled
  std::string origin;     // "<scheme>://<host>": the only origin the window may show
  std::string start_url;  // loaded when the window opens
  // Runs on a worker of the task runtime for every request of the local origin; the answer is
  // handed back to the web view on the UI thread.
  std::function<WebResource(const std::string& url)> serve;

  std::string data_folder;  // where the web view keeps local storage, cookies and caches
  // A server certificate (PEM) that the web view accepts for one host although no authority it
  // trusts signed it; none in a normal build.
  struct HostCertificate {
    std::string host;
    std::string pem;
  };
  std::vector<HostCertificate> accepted_certificates;
  std::vector<UserScript> user_scripts;  // in this order
  std::vector<MessageChannel> channels;

  // What the system draws for the page (the lists of its drop-down fields, its tooltips) follows
  // the page's look: the dark variant of the system's theme with these colours ("#rrggbb") and the
  // page's fonts (a CSS font-family list, a size in pixels). Empty values keep the system's.
  struct PopupLook {
    bool dark = false;
    std::string background;
    std::string text;
    std::string highlight;  // the entry under the pointer
    std::string border;
    std::string font_family;
    int font_size_px = 0;
  };
  PopupLook popup_look;

  // Called once the window and its web view exist, before the page can call anything.
  std::function<void()> on_created;
  // Called when a new document is about to replace the shown one.
  std::function<void()> on_page_replaced;
  bool console_to_stdout = false;  // the page's console messages go to standard output
  // A failure after the event loop started (the web view's process died before the first page
  // load, the web view could not be made): the callee ends the process.
  std::function<void(const std::string& message)> on_fatal;
};

enum class WindowOperation { Show, Hide, Focus, Unminimize, Minimize, Close, ToggleMaximize, StartDrag };

// The window once it exists. Lives on the UI thread; destroyed when the window is closed, so that
// weak references held elsewhere expire.
class WebWindow {
 public:
  virtual ~WebWindow() = default;
  // Evaluates the script in the page's top frame; the result is not awaited.
  virtual void evaluate_script(const std::string& script) = 0;
  // Close is always carried out on a later turn of the event loop; the rest at once. StartDrag
  // moves the window with the pointer from the last primary-button press until it is released.
  virtual void apply(WindowOperation operation) = 0;
  // The address of the page the web view shows now.
  virtual std::string current_url() const = 0;
};

// Opens the display, makes the window and runs the event loop until the last window is closed.
// Returns nothing after a normal end; returns the reason when the display or the web view cannot be
// made before the loop starts.
std::optional<std::string> run_web_window(WebWindowOptions options);

// The window while it exists (UI thread only).
std::weak_ptr<WebWindow> current_web_window();

// Queues a job for the UI thread from any thread (the UI thread included: it runs on a later turn).
// Jobs queued by one thread run in the order queued. False when the event loop has ended.
bool post_to_ui_thread(std::function<void()> job);

// True on the thread that runs the event loop.
bool on_ui_thread();

// The user's data folder ($XDG_DATA_HOME, else ~/.local/share).
std::filesystem::path user_data_folder();

// A script expression that, evaluated in the page at document start, is a function posting one
// text on the channel `name`, or null when the web view offers no such channel (WebKit:
// window.webkit.messageHandlers.<name>.postMessage; WebView2: window.chrome.webview.postMessage
// with the channel named in the text). The page API's bridge script takes its post function from
// here, so the one script serves every backend. `name` is a plain identifier.
std::string page_post_function(std::string_view name);

}  // namespace velmora::platform
