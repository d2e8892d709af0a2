// The window with its web view on Windows: a Win32 window holding a Microsoft Edge WebView2
// controller. The WebView2 loader is found at run time ("WebView2Loader.dll" beside the
// executable), so a missing loader or runtime is a start-up failure with its text, never a crash.
// The page's origin is a custom scheme registered with the environment ("velmora://localhost", the
// same origin as on every platform), answered only by this window through WebResourceRequested.
#include <WebView2.h>
#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

#include "core/task_runtime.h"
#include "platform/page_process_deaths.h"
#include "platform/web_window.h"
#include "platform/windows/web_window/rules/webview2_rules.h"
#include "platform/windows/web_window/webview2_com.h"
#include "platform/windows/windows_text.h"

namespace velmora::platform {

namespace {

using webview2::ComPtr;

// The oldest runtime the SDK's header was written against; the loader refuses an older one.
constexpr const wchar_t* MINIMUM_RUNTIME_VERSION = VELMORA_WEBVIEW2_TARGET_VERSION;
constexpr const wchar_t* LOADER_FILE = L"WebView2Loader.dll";
constexpr const wchar_t* WINDOW_CLASS = L"VelmoraMainWindow";
constexpr const wchar_t* POST_CLASS = L"VelmoraUiThreadJobs";
constexpr UINT RUN_POSTED_JOBS = WM_APP + 1;

using CreateEnvironmentFunction =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

using windows::last_error_text;
using windows::narrow;
using windows::widen;

// A text the runtime handed over (CoTaskMemAlloc'd), freed here.
std::string take_text(LPWSTR text) {
  if (text == nullptr) return {};
  std::string out = narrow(text);
  CoTaskMemFree(text);
  return out;
}

// The system's message for an HRESULT, then its number.
std::string hresult_text(HRESULT result) {
  char number[16];
  std::snprintf(number, sizeof number, "0x%08lX", static_cast<unsigned long>(result));
  std::string message = std::system_category().message(static_cast<int>(result));
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.')) {
    message.pop_back();
  }
  return message + " (HRESULT " + number + ")";
}

// ---- the UI thread's job queue ----------------------------------------------------------------

std::atomic<bool> loop_running{false};
DWORD ui_thread_id = 0;
HWND job_window = nullptr;  // message-only window that runs posted jobs
std::mutex jobs_mutex;
std::deque<std::function<void()>> jobs;

void run_posted_jobs() {
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(jobs_mutex);
      if (jobs.empty()) return;
      job = std::move(jobs.front());
      jobs.pop_front();
    }
    job();
  }
}

LRESULT CALLBACK job_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == RUN_POSTED_JOBS) {
    run_posted_jobs();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// ---- the window ---------------------------------------------------------------------------------

class WebView2Window final : public WebWindow {
 public:
  explicit WebView2Window(WebWindowOptions options) : options_(std::move(options)) {}

  std::optional<std::string> create_window();
  void start_web_view();

  void evaluate_script(const std::string& script) override {
    if (webview_) webview_->ExecuteScript(widen(script).c_str(), nullptr);
  }

  void apply(WindowOperation operation) override;

  std::string current_url() const override {
    if (!webview_) return {};
    LPWSTR source = nullptr;
    if (webview_->get_Source(&source) < 0) return {};
    return take_text(source);
  }

  LRESULT handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  void fail(const std::string& message) {
    if (options_.on_fatal) options_.on_fatal(message);
  }
  HRESULT on_environment(HRESULT result, ICoreWebView2Environment* environment);
  HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller);
  void add_event_handlers();
  void add_scripts_then_navigate();
  void fit_to_window();
  void set_icon();
  void answer_request(std::uint64_t number, const webview2::ResourceAnswer& answer);
  bool watch_browser_process_end();

  // A page file request waiting for its answer.
  struct PendingRequest {
    ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args;
    ComPtr<ICoreWebView2Deferral> deferral;
  };
  std::map<std::uint64_t, PendingRequest> pending_requests_;
  std::uint64_t next_request_ = 0;

  WebWindowOptions options_;
  HWND window_ = nullptr;
  HBRUSH background_ = nullptr;
  HMODULE loader_ = nullptr;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webview_;
  PageProcessDeaths deaths_;
  bool closing_ = false;
};

// The window while it exists; the only strong reference, dropped when the window is destroyed.
std::shared_ptr<WebView2Window> the_window;

// How long a closed window waits for the runtime's browser process to end before the loop ends.
constexpr UINT BROWSER_PROCESS_END_GRACE_MS = 2000;
// The environment whose browser process a closed window waits for: kept, with its handler, until
// the loop has ended.
ComPtr<ICoreWebView2Environment5> closing_environment;

void CALLBACK end_loop_after_grace(HWND, UINT, UINT_PTR, DWORD) {
  PostQuitMessage(0);
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (the_window) return the_window->handle(window, message, wparam, lparam);
  return DefWindowProcW(window, message, wparam, lparam);
}

// The window's style from the options: no frame and no title bar without decorations (still a
// taskbar window that can be minimized), no sizing border when it is not resizable.
DWORD window_style(const WebWindowOptions& options) {
  DWORD style = options.decorated ? WS_OVERLAPPEDWINDOW : (WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX);
  if (!options.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME | WS_MAXIMIZEBOX);
  return style | WS_CLIPCHILDREN;
}

std::optional<std::string> WebView2Window::create_window() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  const auto colour = webview2::parse_colour(options_.background_colour);
  if (colour) background_ = CreateSolidBrush(RGB(colour->red, colour->green, colour->blue));

  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.lpfnWndProc = &window_procedure;
  window_class.hInstance = instance;
  window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
  window_class.hbrBackground = background_ != nullptr ? background_ : GetSysColorBrush(COLOR_WINDOW);
  window_class.lpszClassName = WINDOW_CLASS;
  if (RegisterClassExW(&window_class) == 0)
    return "the window class cannot be registered: " + last_error_text();

  // The inner size is in logical pixels: scaled by the display's factor.
  const UINT dpi = GetDpiForSystem();
  RECT frame{0, 0, MulDiv(options_.inner_width, static_cast<int>(dpi), 96),
             MulDiv(options_.inner_height, static_cast<int>(dpi), 96)};
  const DWORD style = window_style(options_);
  AdjustWindowRectEx(&frame, style, FALSE, 0);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  int x = CW_USEDEFAULT;
  int y = CW_USEDEFAULT;
  if (options_.centred) {
    RECT work{};
    if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
      x = work.left + ((work.right - work.left) - width) / 2;
      y = work.top + ((work.bottom - work.top) - height) / 2;
    }
  }
  window_ = CreateWindowExW(0, WINDOW_CLASS, widen(options_.title).c_str(), style, x, y, width, height,
                            nullptr, nullptr, instance, nullptr);
  if (window_ == nullptr) return "the window cannot be made: " + last_error_text();
  set_icon();
  ShowWindow(window_, SW_SHOW);
  UpdateWindow(window_);
  return std::nullopt;
}

void WebView2Window::set_icon() {
  if (!options_.icon_png || options_.icon_png->empty()) return;
  // An icon resource may hold a PNG image as it is; the system scales it to each size asked for.
  auto* bytes = reinterpret_cast<PBYTE>(options_.icon_png->data());
  const auto size = static_cast<DWORD>(options_.icon_png->size());
  for (const auto& [which, metric_x, metric_y] :
       {std::tuple{ICON_BIG, SM_CXICON, SM_CYICON}, std::tuple{ICON_SMALL, SM_CXSMICON, SM_CYSMICON}}) {
    HICON icon = CreateIconFromResourceEx(bytes, size, TRUE, 0x00030000, GetSystemMetrics(metric_x),
                                          GetSystemMetrics(metric_y), LR_DEFAULTCOLOR);
    if (icon != nullptr)
      SendMessageW(window_, WM_SETICON, static_cast<WPARAM>(which), reinterpret_cast<LPARAM>(icon));
  }
}

void WebView2Window::start_web_view() {
  wchar_t module_path[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, module_path, MAX_PATH);
  std::wstring loader_path(module_path, length);
  loader_path.erase(loader_path.find_last_of(L"\\/") + 1);
  loader_path += LOADER_FILE;
  loader_ = LoadLibraryExW(loader_path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (loader_ == nullptr) {
    fail("the web view loader " + narrow(loader_path) + " cannot be loaded: " + last_error_text());
    return;
  }
  auto create = reinterpret_cast<CreateEnvironmentFunction>(
      reinterpret_cast<void*>(GetProcAddress(loader_, "CreateCoreWebView2EnvironmentWithOptions")));
  if (create == nullptr) {
    fail("the web view loader has no CreateCoreWebView2EnvironmentWithOptions: " + last_error_text());
    return;
  }

  auto scheme = webview2::SchemeRegistration::make(widen(options_.scheme));
  scheme->put_TreatAsSecure(TRUE);
  scheme->put_HasAuthorityComponent(TRUE);
  const std::wstring origin = widen(options_.origin);
  LPCWSTR allowed[] = {origin.c_str()};
  scheme->SetAllowedOrigins(1, allowed);
  auto environment_options = webview2::EnvironmentOptions::make(MINIMUM_RUNTIME_VERSION, {scheme});

  const std::wstring data_folder = widen(webview2::user_data_folder(options_.data_folder));
  const HRESULT result =
      create(nullptr, data_folder.c_str(), environment_options.Get(),
             webview2::EnvironmentCreated::make([](HRESULT created,
                                                   ICoreWebView2Environment* environment) -> HRESULT {
               return the_window ? the_window->on_environment(created, environment) : S_OK;
             }).Get());
  if (result < 0) fail("the web view runtime cannot be started: " + hresult_text(result));
}

HRESULT WebView2Window::on_environment(HRESULT result, ICoreWebView2Environment* environment) {
  if (result < 0 || environment == nullptr) {
    fail("the web view runtime cannot be started: " + hresult_text(result));
    return S_OK;
  }
  environment_ = environment;
  const HRESULT started = environment_->CreateCoreWebView2Controller(
      window_,
      webview2::ControllerCreated::make([](HRESULT created, ICoreWebView2Controller* controller) -> HRESULT {
        return the_window ? the_window->on_controller(created, controller) : S_OK;
      }).Get());
  if (started < 0) fail("the web view cannot be made: " + hresult_text(started));
  return S_OK;
}

HRESULT WebView2Window::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
  if (result < 0 || controller == nullptr) {
    fail("the web view cannot be made: " + hresult_text(result));
    return S_OK;
  }
  controller_ = controller;
  if (controller_->get_CoreWebView2(&webview_) < 0 || !webview_) {
    fail("the web view cannot be made: the controller holds no web view");
    return S_OK;
  }
  // Until the page paints, and wherever it draws nothing, the view shows the page's background.
  if (const auto colour = webview2::parse_colour(options_.background_colour)) {
    ComPtr<ICoreWebView2Controller2> controller2;
    // (IIDs by name: MinGW's __uuidof knows none of the SDK's interfaces.)
    if (controller_->QueryInterface(IID_ICoreWebView2Controller2,
                                    reinterpret_cast<void**>(controller2.GetAddressOf())) >= 0) {
      controller2->put_DefaultBackgroundColor(
          COREWEBVIEW2_COLOR{255, colour->red, colour->green, colour->blue});
    }
  }
  // Not carried out here: accepted server certificates (only the demo build names one, and it runs
  // on Linux) and the page's console on standard output (the window tests' hook, also Linux only).
  ComPtr<ICoreWebView2Settings> settings;
  if (webview_->get_Settings(&settings) >= 0) {
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_IsZoomControlEnabled(FALSE);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreHostObjectsAllowed(FALSE);
    settings->put_IsWebMessageEnabled(TRUE);
  }
  fit_to_window();
  controller_->put_IsVisible(TRUE);
  add_event_handlers();
  if (options_.on_created) options_.on_created();
  add_scripts_then_navigate();
  return S_OK;
}

void WebView2Window::add_event_handlers() {
  EventRegistrationToken token{};
  const std::wstring filter = widen(webview2::resource_filter(options_.origin));
  webview_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  webview_->add_WebResourceRequested(
      webview2::ResourceRequested::make([this](ICoreWebView2*,
                                               ICoreWebView2WebResourceRequestedEventArgs* args) {
        ComPtr<ICoreWebView2WebResourceRequest> request;
        LPWSTR uri = nullptr;
        if (args->get_Request(&request) < 0 || request->get_Uri(&uri) < 0) return S_OK;
        std::string url = take_text(uri);
        if (!webview2::navigation_allowed(url, options_.origin)) return S_OK;
        ComPtr<ICoreWebView2Deferral> deferral;
        if (args->GetDeferral(&deferral) < 0) return S_OK;
        // Decoding a page file can take a while (the backdrop animation is several megabytes): it
        // runs on the task runtime, and only the hand-over to the web view comes back here. The
        // runtime's objects stay on this thread, kept under the request's number until then.
        const std::uint64_t number = next_request_++;
        pending_requests_.emplace(
            number,
            PendingRequest{ComPtr<ICoreWebView2WebResourceRequestedEventArgs>(args), std::move(deferral)});
        spawn_task([serve = options_.serve, url = std::move(url), number] {
          auto answer = std::make_shared<webview2::ResourceAnswer>(webview2::resource_answer(serve(url)));
          post_to_ui_thread([answer, number] {
            if (the_window) the_window->answer_request(number, *answer);
          });
        });
        return S_OK;
      }).Get(),
      &token);

  webview_->add_WebMessageReceived(
      webview2::MessageReceived::make([this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
        LPWSTR text = nullptr;
        if (args->TryGetWebMessageAsString(&text) < 0) return S_OK;  // only text is accepted
        auto routed = webview2::route_web_message(take_text(text), options_.channels);
        if (!routed) return S_OK;
        // The address of the document that posted it.
        LPWSTR source = nullptr;
        std::string page_url = args->get_Source(&source) >= 0 ? take_text(source) : std::string();
        options_.channels[routed->channel].receive(std::move(routed->text), std::move(page_url));
        return S_OK;
      }).Get(),
      &token);

  // The window shows our own origin only: a navigation of the page or of any frame elsewhere is
  // cancelled (links to the outside go through the link opener).
  const auto refuse_elsewhere = [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
    LPWSTR uri = nullptr;
    if (args->get_Uri(&uri) < 0 || !webview2::navigation_allowed(take_text(uri), options_.origin)) {
      args->put_Cancel(TRUE);
    }
    return S_OK;
  };
  webview_->add_NavigationStarting(webview2::NavigationStarting::make(refuse_elsewhere).Get(), &token);
  webview_->add_FrameNavigationStarting(webview2::NavigationStarting::make(refuse_elsewhere).Get(), &token);
  webview_->add_NewWindowRequested(
      webview2::NewWindowRequested::make([](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
        args->put_Handled(TRUE);  // handled by opening nothing
        return S_OK;
      }).Get(),
      &token);

  webview_->add_ContentLoading(
      webview2::ContentLoading::make([this](ICoreWebView2*, ICoreWebView2ContentLoadingEventArgs*) {
        if (options_.on_page_replaced) options_.on_page_replaced();
        return S_OK;
      }).Get(),
      &token);
  webview_->add_NavigationCompleted(
      webview2::NavigationCompleted::make([this](ICoreWebView2*,
                                                 ICoreWebView2NavigationCompletedEventArgs* args) {
        BOOL success = FALSE;
        if (args->get_IsSuccess(&success) >= 0 && success) deaths_.page_loaded();
        return S_OK;
      }).Get(),
      &token);
  webview_->add_ProcessFailed(
      webview2::ProcessFailed::make([this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        if (closing_ || args->get_ProcessFailedKind(&kind) < 0) return S_OK;
        if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
          // The web view is closed with it, and nothing is shown or answered from then on.
          fail(deaths_.loaded_once() ? "the web view's browser process ended"
                                     : "the web view's browser process ended before the page loaded");
        } else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED) {
          // The runtime shows an error page in a new process; the page itself is loaded again.
          switch (deaths_.process_died()) {
            case PageProcessDeaths::Next::End:
              fail("the web view's process ended before the page loaded");
              break;
            case PageProcessDeaths::Next::GiveUp:
              fail("the web view's process ended each time the page was loaded again");
              break;
            case PageProcessDeaths::Next::LoadAgain:
              std::fprintf(stderr, "velmora: the web view's process ended; the page is loaded again\n");
              if (webview_) webview_->Reload();
              break;
          }
        }
        // An unresponsive page, a subframe's process, and the helper processes the runtime starts
        // again by itself need nothing of the window.
        return S_OK;
      }).Get(),
      &token);
}

// The channel script first, then the user scripts in their order; the page is loaded once the
// runtime has taken all of them, so the first document already gets every one.
void WebView2Window::add_scripts_then_navigate() {
  std::vector<std::string> scripts{webview2::channel_script(options_.channels, options_.origin)};
  for (const auto& script : options_.user_scripts) {
    scripts.push_back(webview2::installed_user_script(script, options_.origin));
  }
  auto left = std::make_shared<std::size_t>(scripts.size());
  for (const auto& script : scripts) {
    webview_->AddScriptToExecuteOnDocumentCreated(
        widen(script).c_str(), webview2::ScriptAdded::make([this, left](HRESULT result, LPCWSTR) {
                                 if (result < 0) {
                                   fail("a page script cannot be placed: " + hresult_text(result));
                                   return S_OK;
                                 }
                                 if (--*left == 0) webview_->Navigate(widen(options_.start_url).c_str());
                                 return S_OK;
                               }).Get());
  }
}

void WebView2Window::answer_request(std::uint64_t number, const webview2::ResourceAnswer& answer) {
  const auto found = pending_requests_.find(number);
  if (found == pending_requests_.end()) return;
  PendingRequest request = std::move(found->second);
  pending_requests_.erase(found);
  ComPtr<IStream> stream;
  stream.Attach(SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()),
                                  static_cast<UINT>(answer.body.size())));
  ComPtr<ICoreWebView2WebResourceResponse> response;
  if (stream && environment_ &&
      environment_->CreateWebResourceResponse(stream.Get(), answer.status, widen(answer.reason).c_str(),
                                              widen(answer.headers).c_str(), &response) >= 0) {
    request.args->put_Response(response.Get());
  }
  request.deferral->Complete();
}

void WebView2Window::fit_to_window() {
  if (!controller_) return;
  RECT bounds{};
  GetClientRect(window_, &bounds);
  controller_->put_Bounds(bounds);
}

void WebView2Window::apply(WindowOperation operation) {
  if (window_ == nullptr || closing_) return;
  switch (operation) {
    case WindowOperation::Show: ShowWindow(window_, SW_SHOW); break;
    case WindowOperation::Hide: ShowWindow(window_, SW_HIDE); break;
    case WindowOperation::Focus:
      SetForegroundWindow(window_);
      if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      break;
    case WindowOperation::Unminimize:
      if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
      break;
    case WindowOperation::Minimize: ShowWindow(window_, SW_MINIMIZE); break;
    case WindowOperation::Close: PostMessageW(window_, WM_CLOSE, 0, 0); break;
    case WindowOperation::ToggleMaximize:
      // Only a window that can be resized can be maximized or restored.
      if (!options_.resizable) break;
      ShowWindow(window_, IsZoomed(window_) ? SW_RESTORE : SW_MAXIMIZE);
      break;
    case WindowOperation::StartDrag:
      // The system's own move loop, as if the press had been on a title bar; started from the
      // event loop, not from inside the web view's message handler that asked for it.
      post_to_ui_thread([] {
        if (!the_window || the_window->window_ == nullptr || (GetAsyncKeyState(VK_LBUTTON) & 0x8000) == 0)
          return;
        ReleaseCapture();
        SendMessageW(the_window->window_, WM_NCLBUTTONDOWN, HTCAPTION, 0);
      });
      break;
  }
}

// Has the loop end once the environment's browser process has ended; false when the runtime cannot
// tell (one older than the event).
bool WebView2Window::watch_browser_process_end() {
  ComPtr<ICoreWebView2Environment5> environment;
  if (!environment_ ||
      environment_->QueryInterface(IID_ICoreWebView2Environment5,
                                   reinterpret_cast<void**>(environment.GetAddressOf())) < 0) {
    return false;
  }
  EventRegistrationToken token{};
  const auto ended = webview2::BrowserProcessExited::make(
      [](ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs*) {
        PostQuitMessage(0);
        return S_OK;
      });
  if (environment->add_BrowserProcessExited(ended.Get(), &token) < 0) return false;
  closing_environment = std::move(environment);
  return true;
}

LRESULT WebView2Window::handle(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (window != window_) {
    // Messages of the window's creation arrive before CreateWindowExW has returned its handle.
    if (message == WM_NCCREATE && window_ == nullptr) window_ = window;
    return DefWindowProcW(window, message, wparam, lparam);
  }
  switch (message) {
    case WM_SIZE: fit_to_window(); return 0;
    case WM_MOVE:
      if (controller_) controller_->NotifyParentWindowPositionChanged();
      return 0;
    case WM_SETFOCUS:
      if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      return 0;
    case WM_CLOSE:
      closing_ = true;
      ShowWindow(window_, SW_HIDE);
      DestroyWindow(window_);
      return 0;
    case WM_DESTROY: {
      pending_requests_.clear();
      // The page's storage is written by the runtime's browser process, which ends once the last web
      // view of the environment is closed and released, and only then has it written everything.
      // Ending this process first could lose what the page saved just before the player closed the
      // window, so the loop ends when the browser process has ended, or after a bounded grace.
      const bool waits = controller_ && watch_browser_process_end();
      if (controller_) controller_->Close();
      webview_.Reset();
      controller_.Reset();
      environment_.Reset();
      window_ = nullptr;
      // Handles elsewhere hold the window weakly; from here on their requests do nothing.
      std::shared_ptr<WebView2Window> last = std::move(the_window);
      if (!waits || SetTimer(nullptr, 0, BROWSER_PROCESS_END_GRACE_MS, &end_loop_after_grace) == 0)
        PostQuitMessage(0);
      return 0;
    }
    default: return DefWindowProcW(window, message, wparam, lparam);
  }
}

}  // namespace

std::optional<std::string> run_web_window(WebWindowOptions options) {
  // The web view's objects live in a single-threaded apartment on this thread.
  if (const HRESULT result = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); result < 0) {
    return "the UI thread's apartment cannot be set up: " + hresult_text(result);
  }
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  ui_thread_id = GetCurrentThreadId();

  WNDCLASSEXW job_class{};
  job_class.cbSize = sizeof job_class;
  job_class.lpfnWndProc = &job_window_procedure;
  job_class.hInstance = GetModuleHandleW(nullptr);
  job_class.lpszClassName = POST_CLASS;
  if (RegisterClassExW(&job_class) == 0) return "the event loop cannot be set up: " + last_error_text();
  job_window =
      CreateWindowExW(0, POST_CLASS, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, job_class.hInstance, nullptr);
  if (job_window == nullptr) return "the event loop cannot be set up: " + last_error_text();
  loop_running = true;

  the_window = std::make_shared<WebView2Window>(std::move(options));
  if (auto failure = the_window->create_window()) {
    loop_running = false;
    the_window.reset();
    return failure;
  }
  // The web view is started from the event loop: whatever fails from here on (no loader, no
  // runtime) is a failure of the running application's set-up, told through on_fatal.
  post_to_ui_thread([] {
    if (the_window) the_window->start_web_view();
  });

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  loop_running = false;
  closing_environment.Reset();
  return std::nullopt;
}

std::weak_ptr<WebWindow> current_web_window() {
  return the_window;
}

bool post_to_ui_thread(std::function<void()> job) {
  if (!loop_running) return false;
  {
    std::lock_guard lock(jobs_mutex);
    jobs.push_back(std::move(job));
  }
  PostMessageW(job_window, RUN_POSTED_JOBS, 0, 0);
  return true;
}

bool on_ui_thread() {
  return loop_running && GetCurrentThreadId() == ui_thread_id;
}

std::filesystem::path user_data_folder() {
  PWSTR folder = nullptr;
  if (SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &folder) < 0) {
    CoTaskMemFree(folder);
    return {};
  }
  std::filesystem::path path(folder);
  CoTaskMemFree(folder);
  return path;
}

std::string page_post_function(std::string_view name) {
  // The text goes out as "<channel>\n<text>", the form route_web_message takes apart.
  return "(function(){const webview=window.chrome&&window.chrome.webview;if(!webview)return null;"
         "const post=webview.postMessage.bind(webview);const text=String;"
         "return function(message){post(\"" +
         std::string(name) + "\\n\"+text(message));};})()";
}

}  // namespace velmora::platform
