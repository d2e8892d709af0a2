/*
 * Starts and runs the desktop window. run() registers managed state, the window setup and the
 * page-call handler. It then builds the application context on a thread with a set stack size and
 * hands both to run_event_loop. That function creates a PageBridge, fills the web window options
 * (page scripts, the call channel, the file server, popup colours) and runs the window.
 * MainWindowHandle, WindowPageHost and RunningApp adapt the platform window to the shell's
 * interfaces. The process always ends through end_process, with status 0 after a clean loop or 101
 * on any failure.
 */
#include "window/application.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>

#include "net/built_in_trust.h"
#include "platform/files.h"
#include "platform/link_opener.h"
#include "platform/thread_with_stack.h"
#include "presence/discord_rpc_state.h"
#include "shell/access_rights.h"
#include "shell/dispatcher.h"
#include "shell/page_files.h"
#include "velmora/path_text.h"
#include "velmora/settings.h"
#include "velmora/utf8.h"

namespace velmora::window {

namespace {

// Nothing of the program may run once the event loop is over: running tasks and the game watch
// would otherwise meet objects that static destruction already took down.
[[noreturn]] void end_process(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  // _Exit runs no atexit handlers or static destructors and need not flush stdio, so the flushes
  // above keep the last messages.
  std::_Exit(status);
}

[[noreturn]] void fail_start(const std::string& message) {
  std::fprintf(stderr, "velmora: %s\n", message.c_str());
  // Every start-up failure exits with status 101.
  end_process(101);
}

std::optional<platform::WindowOperation> operation_for(WindowRequest request) {
  switch (request) {
    case WindowRequest::Show: return platform::WindowOperation::Show;
    case WindowRequest::Hide: return platform::WindowOperation::Hide;
    case WindowRequest::SetFocus: return platform::WindowOperation::Focus;
    case WindowRequest::Unminimize: return platform::WindowOperation::Unminimize;
    case WindowRequest::Minimize: return platform::WindowOperation::Minimize;
    case WindowRequest::Close: return platform::WindowOperation::Close;
  }
  // Reached only for a value outside the listed enumerators.
  return std::nullopt;
}

// The window as commands see it: held weakly, so a request after the window is gone does nothing.
class MainWindowHandle final : public WindowHandle {
 public:
  explicit MainWindowHandle(std::weak_ptr<platform::WebWindow> window) : window_(std::move(window)) {}

  bool send_window_request(WindowRequest request) override {
    const auto operation = operation_for(request);
    // Off the UI thread, the result only says whether the job was queued; the window may be gone
    // by the time the job runs, and then the job does nothing.
    if (!operation || window_.expired()) return false;
    // Close goes through the event loop in any case (the window closes itself on a later turn).
    if (platform::on_ui_thread()) {
      // The window is locked again because it may have expired since the check above.
      auto window = window_.lock();
      if (!window) return false;
      window->apply(*operation);
      return true;
    }
    // The job captures the weak pointer, not a lock, so a queued job never keeps the window alive.
    return platform::post_to_ui_thread([window = window_, operation = *operation] {
      if (auto live = window.lock()) live->apply(operation);
    });
  }

 private:
  std::weak_ptr<platform::WebWindow> window_;
};

class WindowPageHost final : public PageHost {
 public:
  void evaluate_script(const std::string& script) override {
    // The window is looked up afresh on every call; if it no longer exists, the script is dropped
    // silently.
    if (auto window = platform::current_web_window().lock()) window->evaluate_script(script);
  }
  bool post(std::function<void()> job) override { return platform::post_to_ui_thread(std::move(job)); }
  bool on_ui_thread() const override { return platform::on_ui_thread(); }
  std::shared_ptr<WindowHandle> window_handle() override {
    return std::make_shared<MainWindowHandle>(platform::current_web_window());
  }
  void start_dragging() override { apply(platform::WindowOperation::StartDrag); }
  void toggle_maximize() override { apply(platform::WindowOperation::ToggleMaximize); }
  bool open_url(const std::string& url, std::optional<platform::Browser> browser) override {
    // Returns false without trying to open anything unless the link opener was registered.
    return link_opener_ && platform::open_address(url, browser);
  }

  // Set from Registrations in run_event_loop before the bridge receives this host.
  bool link_opener_ = false;

 private:
  static void apply(platform::WindowOperation operation) {
    if (auto window = platform::current_web_window().lock()) window->apply(operation);
  }
};

class RunningApp final : public App {
 public:
  explicit RunningApp(std::string label) : label_(std::move(label)) {}
  std::shared_ptr<WindowHandle> get_window(const std::string& label) override {
    // Only the label of the configured window resolves; any other label gets nullptr.
    if (label != label_ || platform::current_web_window().expired()) return nullptr;
    return std::make_shared<MainWindowHandle>(platform::current_web_window());
  }

 private:
  std::string label_;
};

}  // namespace

// Start-up, top to bottom: main -> remove_stale_webview_lock -> run -> run(extras), which registers
// what the application needs, builds the context on its thread and runs the event loop.

std::optional<std::filesystem::path> local_app_data_folder() {
  const char* value = std::getenv("LOCALAPPDATA");
  // An unset or non-UTF-8 value gives nullopt, and run_event_loop then falls back to the
  // platform's user data folder.
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return path_from_utf8(value);
}

std::filesystem::path webview_data_folder(const std::filesystem::path& base, std::string_view identifier) {
  // For example, base "/data" with identifier "app.id" gives "/data/app.id/EBWebView".
  return base / path_from_utf8(identifier) / "EBWebView";
}

std::optional<std::filesystem::path> stale_webview_lock_path() {
  const auto base = local_app_data_folder();
  if (!base) return std::nullopt;
  return webview_data_folder(*base, settings::APP_IDENTIFIER) / "lockfile";
}

void delete_stale_webview_lock() {
  const auto path = stale_webview_lock_path();
  // If there is no folder or no lock file, nothing is done; a failed removal is ignored and
  // start-up goes on.
  if (!path || !platform::is_present(*path)) return;
  (void)platform::remove_file(*path);
}

void remove_stale_webview_lock() {
  delete_stale_webview_lock();
  run();
}

void run() {
  run(PageExtras{});
}

void run(const PageExtras& extras) {
  const Registrations registrations{
      .link_opener = true,
      .state = std::make_shared<const shell::ManagedState>(presence::DiscordRpcState()),
      .setup = &setup_main_window,
      .on_page_call = &shell::dispatch_command,
      .extras = extras,
  };

  std::optional<shell::AppContext> context;
  bool context_failed = false;
  // Exceptions are caught inside the thread body and turned into a flag, so none crosses the
  // thread boundary.
  auto started = platform::run_on_thread_with_stack(CONTEXT_THREAD_STACK_BYTES, "app-context", [&] {
    try {
      context = app_context();
    } catch (const std::exception& error) {
      std::fprintf(stderr, "velmora: the application context thread failed: %s\n", error.what());
      context_failed = true;
    }
  });
  if (!started) fail_start("unable to create thread with 8MiB stack: " + started.error());
  // A body that neither threw nor set a context also counts as failure.
  if (context_failed || !context) fail_start("creating the generated application context failed");

  // run_event_loop either returns an error message or ends the process itself, so this line runs
  // only on failure.
  fail_start("error while running the application: " + run_event_loop(registrations, std::move(*context)));
}

platform::WebResource serve_page_file(const std::string& url) {
  auto file = shell::resolve_page_file(url);
  return platform::WebResource{std::move(file.body), std::move(file.content_type), std::move(file.headers)};
}

shell::AppContext app_context() {
  return shell::build_app_context();
}

void setup_main_window(App& app) {
  auto window = app.get_window("main");
  // If no window carries the label "main", nothing is shown. Otherwise it is shown, restored and
  // then focused, in that order.
  if (!window) return;
  (void)window->send_window_request(WindowRequest::Show);
  (void)window->send_window_request(WindowRequest::Unminimize);
  (void)window->send_window_request(WindowRequest::SetFocus);
}

std::string run_event_loop(const Registrations& registrations, shell::AppContext context) {
  // Each problem comes back as a message, which run turns into exit status 101.
  if (context.windows.empty()) return "the application context defines no window";
  if (!registrations.state) return "no managed state was registered";
  if (!registrations.on_page_call) return "no page-call handler was registered";
  // Only the first configured window is opened.
  const shell::MainWindowConfig window = context.windows.front();
  const std::string origin(shell::APP_ORIGIN);

  std::string key;
  try {
    key = make_invocation_key();
  } catch (const std::exception& error) {
    return error.what();
  }

  auto host = std::make_shared<WindowPageHost>();
  host->link_opener_ = registrations.link_opener;
  auto bridge = std::make_shared<PageBridge>(
      key, window.label, origin,
      AppInfo{context.product_name, context.version, context.identifier, context.version},
      registrations.state, registrations.on_page_call, host);

  platform::WebWindowOptions options;
  options.title = window.title;
  options.inner_width = window.inner_width;
  options.inner_height = window.inner_height;
  options.centred = window.centered;
  options.resizable = window.resizable;
  options.decorated = window.decorations;
  // If the lookup finds no file, the option is left empty.
  options.icon_png = shell::get_embedded_asset("/favicon.png");
  options.background_colour = std::string(PAGE_BACKGROUND);
  options.scheme = std::string(shell::APP_SCHEME);
  options.origin = origin;
  // With page "index.html", this gives origin + "/index.html".
  options.start_url = origin + "/" + window.page;
  options.serve = &serve_page_file;
  options.data_folder = path_utf8(webview_data_folder(
      local_app_data_folder().value_or(platform::user_data_folder()), context.identifier));
  // The drop-down lists and tooltips in the page's dark look (its stylesheet's colours and fonts).
  options.popup_look = {.dark = true,
                        .background = "#0b1220",
                        .text = "#f1f5f9",
                        .highlight = "#0284c7",
                        .border = "#334155",
                        .font_family =
                            "-apple-system, BlinkMacSystemFont, \"Segoe UI\", Roboto, Inter, Helvetica, "
                            "Arial, sans-serif",
                        .font_size_px = 12};
  // Set only when the net module reports a certificate exception.
  if (auto exception = net::web_view_certificate_exception()) {
    // A build against a local content service: the page's own requests to it are accepted too.
    options.accepted_certificates.push_back(
        {std::move(exception->host), std::move(exception->certificate_pem)});
  }
  if (context.global_page_api) {
    // These scripts are appended in this order, all at document start; the opener script is
    // included only when the link opener is registered.
    options.user_scripts.push_back({page_api_script(key), platform::ScriptTime::DocumentStart});
    if (registrations.link_opener)
      options.user_scripts.push_back({opener_page_api_script(), platform::ScriptTime::DocumentStart});
    options.user_scripts.push_back({page_api_seal_script(), platform::ScriptTime::DocumentStart});
  }
  key.assign(key.size(), '0');  // the bridge and the page script keep the only copies
  // Extra scripts come after the built-in ones.
  for (const auto& script : registrations.extras.scripts) options.user_scripts.push_back(script);
  options.channels.push_back(
      {std::string(PAGE_CALL_CHANNEL),
       [bridge](std::string text, std::string page_url) { bridge->receive(text, page_url); }});
  for (const auto& channel : registrations.extras.channels) options.channels.push_back(channel);
  options.on_page_replaced = [bridge] { bridge->page_replaced(); };
  options.console_to_stdout = registrations.extras.console_to_stdout;
  // The app handle is built with the window's own label, so setup_main_window finds its window
  // only if that label is "main".
  options.on_created = [setup = registrations.setup, label = window.label] {
    RunningApp app(label);
    if (setup) setup(app);
  };
  options.on_fatal = [](const std::string& message) {
    fail_start("setting up the application failed: " + message);
  };

  // No failure means the loop ended normally, which exits with status 0.
  if (auto failure = platform::run_web_window(std::move(options))) return *failure;
  end_process(0);
}

}  // namespace velmora::window
