// The page bridge: what the page posts (a call with this run's invocation key), how a call is
// checked and routed (the shell's own operations against the access rights, every other name to
// the dispatcher), how answers and events get back into the page, and the window requests that
// commands send. It talks to the window only through PageHost, so it runs in tests without one.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/events.h"
#include "core/window.h"
#include "platform/link_opener.h"
#include "shell/page_call.h"
#include "velmora/result.h"

namespace velmora::window {

// The name under which the page posts its calls (window.webkit.messageHandlers.<name>).
inline constexpr std::string_view PAGE_CALL_CHANNEL = "velmoraIpc";

// This run's invocation key: 128 bits from the system's cryptographic random source, as 32
// lowercase hexadecimal characters. Throws std::runtime_error when the source fails.
std::string make_invocation_key();

// Compares the whole key in constant time (for keys of the same length).
bool invocation_key_matches(std::string_view expected, std::string_view given);

// One posted call: {"key": text, "id": number, "cmd": text, "args": JSON text}.
struct PostedCall {
  std::string key;
  std::uint64_t id = 0;
  std::string command;
  std::string arguments_json;
};
Result<PostedCall, std::string> read_posted_call(std::string_view text);

// "<scheme>://<authority>" of an absolute address, empty when it has none.
std::string origin_of(std::string_view url);

// The scripts placed in every page of our origin, in this order: the API bundle (with the key and
// the channel filled in), the link opener's page API (when the application has the opener), and
// the seal that freezes the API object so that no page script can replace a part of it.
std::string page_api_script(std::string_view invocation_key);
std::string opener_page_api_script();
std::string page_api_seal_script();

// A JavaScript string literal holding exactly `text`.
std::string js_string_literal(std::string_view text);

// What the bridge needs from the window; the real one wraps platform::WebWindow.
class PageHost {
 public:
  virtual ~PageHost() = default;
  virtual void evaluate_script(const std::string& script) = 0;  // UI thread
  virtual bool post(std::function<void()> job) = 0;             // any thread; runs later on the UI thread
  virtual bool on_ui_thread() const = 0;
  virtual std::shared_ptr<WindowHandle> window_handle() = 0;  // holds the window weakly
  virtual void start_dragging() = 0;                          // UI thread
  virtual void toggle_maximize() = 0;                         // UI thread
  // Opens an address with the system's handler (or the browser), as one argument.
  virtual bool open_url(const std::string& url, std::optional<platform::Browser> browser) = 0;
};

// The application's identity as the shell's application-information operations report it.
struct AppInfo {
  std::string name;
  std::string version;
  std::string identifier;
  std::string shell_version;
};

using PageCallHandler = std::function<bool(shell::PageCall, const shell::ManagedState&)>;

class PageBridge : public std::enable_shared_from_this<PageBridge> {
 public:
  PageBridge(std::string invocation_key, std::string window_label, std::string app_origin, AppInfo info,
             std::shared_ptr<const shell::ManagedState> state, PageCallHandler handler,
             std::shared_ptr<PageHost> host);

  // A text the page posted, with the address of the page the web view shows. UI thread.
  void receive(std::string_view text, std::string_view page_url);

  // A new document replaced the old one: its listeners are gone, and answers to its calls that
  // are still running are dropped. UI thread.
  void page_replaced();

  // Events for the page's listeners; posts to the UI thread from any thread, the UI thread
  // included, so an event sent during a command arrives after the command's answer.
  std::shared_ptr<EventSink> events();

  // Settles call `id` of document `generation` (ignored when that document is gone). UI thread.
  void settle(std::uint64_t generation, std::uint64_t id, bool ok, const std::string& text);
  // Hands one event to the listeners of its name. UI thread.
  void deliver(const std::string& name, const std::string& payload_json);

  PageHost& host() { return *host_; }

 private:
  void run_shell_operation(const shell::PageCall& call);

  // The shell's own operations, one table like the dispatcher's commands (page_bridge.cpp); each
  // answers a JSON text or an error text.
  using Outcome = Result<std::string, std::string>;
  struct ShellOperation;
  static const ShellOperation* find_shell_operation(std::string_view name);
  Outcome listen(const shell::PageCall& call);
  Outcome unlisten(const shell::PageCall& call);
  Outcome emit(const shell::PageCall& call);
  Outcome app_name(const shell::PageCall& call);
  Outcome app_version(const shell::PageCall& call);
  Outcome app_identifier(const shell::PageCall& call);
  Outcome app_shell_version(const shell::PageCall& call);
  Outcome start_dragging(const shell::PageCall& call);
  Outcome toggle_maximize(const shell::PageCall& call);
  Outcome open_url(const shell::PageCall& call);

  struct Listener {
    std::uint64_t event_id;
    std::uint64_t handler_id;
  };

  const std::string key_;
  const std::string window_label_;
  const std::string app_origin_;
  const AppInfo info_;
  std::shared_ptr<const shell::ManagedState> state_;
  PageCallHandler handler_;
  std::shared_ptr<PageHost> host_;
  std::uint64_t generation_ = 1;
  std::uint64_t next_event_id_ = 1;
  std::map<std::string, std::vector<Listener>, std::less<>> listeners_;
};

}  // namespace velmora::window
