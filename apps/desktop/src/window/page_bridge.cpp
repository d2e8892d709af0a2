/*
 * Checks, routes and answers the calls a page posts, and carries events back into the page.
 * receive parses a posted call and drops it unless its invocation key and page origin match. It
 * then sends the shell's own operations through the access check to the operation table, and every
 * other name to the handler. Each call gets a BridgeAnswer that settles once, on the UI thread,
 * through settle; events go through BridgeEvents, which always posts to the UI thread, and on to
 * deliver. A generation counter, raised by page_replaced, ties answers to the document that asked,
 * and listeners_ holds the current document's subscriptions.
 */
#include "window/page_bridge.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "platform/web_window.h"
#include "shell/access_rights.h"
#include "velmora/ascii.h"
#include "velmora/json/reader.h"
#include "velmora/json/record.h"
#include "velmora/json/writer.h"
#include "velmora/url_origin.h"
#include "window/page_api_sources.h"

namespace velmora::window {

namespace {

// The search resumes after the inserted text, so a replacement that itself contains `from` is not
// replaced again.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

// The page's promise of one call: the first answer counts, later ones are ignored. Answers given
// on the UI thread settle at once; from other threads they are posted there.
class BridgeAnswer final : public shell::PendingAnswer {
 public:
  // Holds the bridge weakly, so an answer that arrives after the bridge is gone does nothing; it
  // also keeps the generation of the document that made the call.
  BridgeAnswer(std::weak_ptr<PageBridge> bridge, std::uint64_t generation, std::uint64_t id, PageHost& host)
      : bridge_(std::move(bridge)), generation_(generation), id_(id), host_(host) {}

  void resolve(std::string result_json) override { answer(true, std::move(result_json)); }
  void reject(std::string error_text) override { answer(false, std::move(error_text)); }

 private:
  void answer(bool ok, std::string text) {
    // exchange lets exactly one caller through even when two threads answer at once; every later
    // resolve or reject returns here.
    if (answered_.exchange(true)) return;
    auto job = [bridge = bridge_, generation = generation_, id = id_, ok, text = std::move(text)] {
      if (auto live = bridge.lock()) live->settle(generation, id, ok, text);
    };
    // On the UI thread the answer reaches the page before this call returns. On other threads it
    // waits in the UI thread's queue, because settle touches the page and generation_.
    if (host_.on_ui_thread()) {
      job();
    } else {
      host_.post(std::move(job));
    }
  }

  std::weak_ptr<PageBridge> bridge_;
  const std::uint64_t generation_;
  const std::uint64_t id_;
  PageHost& host_;  // lives as long as the process (the window's host is never destroyed)
  std::atomic<bool> answered_{false};
};

// Events from any thread, always queued behind what the UI thread is doing.
class BridgeEvents final : public EventSink {
 public:
  BridgeEvents(std::weak_ptr<PageBridge> bridge, std::shared_ptr<PageHost> host)
      : bridge_(std::move(bridge)), host_(std::move(host)) {}

  // This posts even on the UI thread, so an event emitted while a command runs reaches the page
  // after that command's answer, which BridgeAnswer settles at once. The return value is whether
  // the post was accepted.
  bool deliver_event(std::string_view name, std::string payload_json) override {
    return host_->post([bridge = bridge_, name = std::string(name), payload = std::move(payload_json)] {
      if (auto live = bridge.lock()) live->deliver(name, payload);
    });
  }

 private:
  std::weak_ptr<PageBridge> bridge_;
  std::shared_ptr<PageHost> host_;
};

std::string read_text_argument(json::Reader& reader) {
  return reader.read_string();
}

// Reads the named members of an argument object; other members are skipped.
Status<> read_arguments(std::string_view command, const std::string& arguments_json,
                        std::initializer_list<json::Field> fields) {
  // Value mode reads one JSON value, and finish then refuses any text after it; a read error comes
  // back as "invalid args for command `<name>`: " followed by the reader's message.
  json::Reader reader(arguments_json, json::Mode::Value);
  try {
    json::read_record(reader, command, fields);
    reader.finish();
  } catch (const json::ReadError& error) {
    return make_error("invalid args for command `" + std::string(command) + "`: " + error.message());
  }
  return ok_unit;
}

// The name a dropped call gave, as its line on standard error shows it: printable ASCII as it is,
// every other byte (line ends, terminal controls, the bytes of other characters) and the backslash
// as "\xNN", and no more than 64 bytes of it, so whoever posts a call cannot write lines or
// terminal sequences of their own.
std::string shown_name(std::string_view name) {
  constexpr std::size_t MOST_SHOWN = 64;
  std::string out;
  for (const char c : name.substr(0, MOST_SHOWN)) {
    const auto byte = static_cast<unsigned char>(c);
    // Example: the name a, line feed, b is shown as a\x0ab, and a 70-byte name is shown as its
    // first 64 bytes followed by "...".
    if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
      out.push_back(c);
    } else {
      const std::array<unsigned char, 1> one{byte};
      out.append("\\x").append(lower_hex(one));
    }
  }
  if (name.size() > MOST_SHOWN) out += "...";
  return out;
}

}  // namespace

std::string make_invocation_key() {
  // The 16 bytes become 32 hexadecimal characters; a failed source throws, so no key is made from
  // bytes the source did not fill.
  std::array<unsigned char, 16> bytes{};
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    throw std::runtime_error("the system's random source failed");
  }
  return lower_hex(bytes);
}

bool invocation_key_matches(std::string_view expected, std::string_view given) {
  // An empty expected key matches nothing, and a length difference returns at once; only keys of
  // equal length reach the constant-time comparison.
  if (expected.empty() || expected.size() != given.size()) return false;
  return CRYPTO_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

Result<PostedCall, std::string> read_posted_call(std::string_view text) {
  // All four members are required, so a missing one makes the whole message fail to parse. "args"
  // is itself a JSON string whose text is read later, by read_arguments or by the handler.
  return json::parse(text, [](json::Reader& reader) {
    PostedCall call;
    json::read_record(
        reader, "PostedCall",
        {{"key", json::Presence::Required, [&](json::Reader& r) { call.key = r.read_string(); }},
         {"id", json::Presence::Required, [&](json::Reader& r) { call.id = r.read_u64(); }},
         {"cmd", json::Presence::Required, [&](json::Reader& r) { call.command = r.read_string(); }},
         {"args", json::Presence::Required,
          [&](json::Reader& r) { call.arguments_json = r.read_string(); }}});
    return call;
  });
}

std::string origin_of(std::string_view url) {
  return std::string(url_origin(url));
}

std::string js_string_literal(std::string_view text) {
  std::string out;
  json::append_escaped(out, text);  // with its quotes
  // JSON leaves these two line ends as they are; older script engines end a literal at them.
  replace_all(out, "\u2028", "\\u2028");
  replace_all(out, "\u2029", "\\u2029");
  return out;
}

std::string page_api_script(std::string_view invocation_key) {
  std::string script(BRIDGE_SCRIPT_SOURCE);
  // Every occurrence of each placeholder is filled: one with the post function for
  // PAGE_CALL_CHANNEL, the other with this run's key.
  replace_all(script, "__VELMORA_POST__", platform::page_post_function(PAGE_CALL_CHANNEL));
  replace_all(script, "__VELMORA_INVOKE_KEY__", invocation_key);
  return script;
}

std::string opener_page_api_script() {
  return std::string(OPENER_SCRIPT_SOURCE);
}

std::string page_api_seal_script() {
  return "Object.freeze(window.__VELMORA__);";
}

PageBridge::PageBridge(std::string invocation_key, std::string window_label, std::string app_origin,
                       AppInfo info, std::shared_ptr<const shell::ManagedState> state,
                       PageCallHandler handler, std::shared_ptr<PageHost> host)
    : key_(std::move(invocation_key)),
      window_label_(std::move(window_label)),
      app_origin_(std::move(app_origin)),
      info_(std::move(info)),
      state_(std::move(state)),
      handler_(std::move(handler)),
      host_(std::move(host)) {}

std::shared_ptr<EventSink> PageBridge::events() {
  return std::make_shared<BridgeEvents>(weak_from_this(), host_);
}

// Raising the generation makes settle drop answers to the old document's calls; its listeners are
// cleared, so events no longer target that document.
void PageBridge::page_replaced() {
  ++generation_;
  listeners_.clear();
}

void PageBridge::receive(std::string_view text, std::string_view page_url) {
  auto posted = read_posted_call(text);
  // The checks run in this order: not a call, then a wrong key, then a foreign origin. Each drop
  // writes one line to standard error, and the page gets no answer.
  if (!posted) {
    std::fprintf(stderr, "velmora: a page message that is not a call was dropped\n");
    return;
  }
  if (!invocation_key_matches(key_, posted->key)) {
    std::fprintf(stderr, "velmora: a page call with a wrong invocation key was dropped (%s)\n",
                 shown_name(posted->command).c_str());
    return;
  }
  const std::string origin = origin_of(page_url);
  if (origin != app_origin_) {
    std::fprintf(stderr, "velmora: a page call from another origin was dropped\n");
    return;
  }

  shell::PageCall call;
  call.command = std::move(posted->command);
  call.arguments_json = std::move(posted->arguments_json);
  call.window = host_->window_handle();
  // Each call gets its own event sink and its own answer, tied to the current generation and to
  // the id the page chose.
  call.events = events();
  call.answer = std::make_shared<BridgeAnswer>(weak_from_this(), generation_, posted->id, *host_);

  // A shell operation must pass the access rights for this window label and origin before the
  // table sees it; a refusal rejects with the check's text.
  if (shell::is_shell_operation(call.command)) {
    if (auto refused = shell::check_shell_access(call.command, window_label_, origin)) {
      call.answer->reject(std::move(*refused));
      return;
    }
    run_shell_operation(call);
    return;
  }
  // Command and answer are copied before the call is moved into the handler, which returns false
  // for a name it does not know; that case is rejected here. state_ is dereferenced, so it must
  // not be null.
  const std::string command = call.command;
  const auto answer = call.answer;
  if (!handler_(std::move(call), *state_)) answer->reject("Command " + command + " not found");
}

namespace {

// Wraps a value as a JSON string: Velmora becomes "Velmora", quotes included.
std::string text_result(std::string_view value) {
  json::Writer writer;
  writer.string(value);
  return writer.take();
}

}  // namespace

// A name and a pointer to the member that runs it; run_shell_operation calls it through this.
struct PageBridge::ShellOperation {
  std::string_view name;
  Outcome (PageBridge::*run)(const shell::PageCall&);
};

const PageBridge::ShellOperation* PageBridge::find_shell_operation(std::string_view name) {
  static constexpr std::array<ShellOperation, 11> OPERATIONS = {{
      {"event.listen", &PageBridge::listen},
      {"event.unlisten", &PageBridge::unlisten},
      {"event.emit", &PageBridge::emit},
      // This application has one web view: emitting to a target reaches the same listeners.
      {"event.emit_to", &PageBridge::emit},
      {"app.name", &PageBridge::app_name},
      {"app.version", &PageBridge::app_version},
      {"app.identifier", &PageBridge::app_identifier},
      {"app.shell_version", &PageBridge::app_shell_version},
      {"window.start_dragging", &PageBridge::start_dragging},
      {"window.internal_toggle_maximize", &PageBridge::toggle_maximize},
      {"opener.open_url", &PageBridge::open_url},
  }};
  // A linear search over eleven entries. A name the access rights grant but this table lacks is
  // answered "Command ... not found" by run_shell_operation.
  for (const auto& operation : OPERATIONS) {
    if (operation.name == name) return &operation;
  }
  return nullptr;
}

void PageBridge::run_shell_operation(const shell::PageCall& call) {
  const ShellOperation* operation = find_shell_operation(call.command);
  auto outcome = operation != nullptr ? (this->*operation->run)(call)
                                      : Outcome(make_error("Command " + call.command + " not found"));
  if (outcome) {
    call.answer->resolve(std::move(*outcome));
  } else {
    call.answer->reject(std::move(outcome.error()));
  }
}

// Ids come from one counter per bridge that page_replaced does not reset, so ids keep rising
// across documents. Listening twice with one handler adds two entries with different ids. The
// answer is the id as a JSON number, e.g. 3.
PageBridge::Outcome PageBridge::listen(const shell::PageCall& call) {
  std::string event;
  std::uint64_t handler = 0;
  auto read = read_arguments(
      call.command, call.arguments_json,
      {{"event", json::Presence::Required, [&](json::Reader& r) { event = r.read_string(); }},
       {"handler", json::Presence::Required, [&](json::Reader& r) { handler = r.read_u64(); }}});
  if (!read) return make_error(std::move(read.error()));
  if (!is_valid_event_name(event)) return make_error("invalid event name `" + event + "`");
  const std::uint64_t event_id = next_event_id_++;
  listeners_[event].push_back(Listener{event_id, handler});
  return std::to_string(event_id);
}

// An unknown event or id is not an error: the answer is null either way.
PageBridge::Outcome PageBridge::unlisten(const shell::PageCall& call) {
  std::string event;
  std::uint64_t event_id = 0;
  auto read = read_arguments(
      call.command, call.arguments_json,
      {{"event", json::Presence::Required, [&](json::Reader& r) { event = r.read_string(); }},
       {"eventId", json::Presence::Required, [&](json::Reader& r) { event_id = r.read_u64(); }}});
  if (!read) return make_error(std::move(read.error()));
  if (auto found = listeners_.find(event); found != listeners_.end()) {
    std::erase_if(found->second, [&](const Listener& listener) { return listener.event_id == event_id; });
    // An emptied list is erased, so deliver finds no entry for that name.
    if (found->second.empty()) listeners_.erase(found);
  }
  return std::string("null");
}

PageBridge::Outcome PageBridge::emit(const shell::PageCall& call) {
  std::string event;
  // A missing or null payload leaves the text null. Otherwise the payload is a JSON string holding
  // JSON text, e.g. {"a":1} passes and {a} is refused.
  std::string payload = "null";
  auto read =
      read_arguments(call.command, call.arguments_json,
                     {{"event", json::Presence::Required, [&](json::Reader& r) { event = r.read_string(); }},
                      {"payload", json::Presence::Optional, [&](json::Reader& r) {
                         if (auto text = r.read_optional(read_text_argument)) payload = std::move(*text);
                       }}});
  if (!read) return make_error(std::move(read.error()));
  // The payload travels as JSON text; it must be JSON before any listener parses it.
  if (auto valid = json::parse(payload,
                               [](json::Reader& r) {
                                 r.skip_value();
                                 return true;
                               });
      !valid) {
    return make_error("invalid args for command `" + call.command + "`: " + valid.error());
  }
  // The event goes through the call's sink, so it reaches deliver on a later turn of the UI
  // thread; a false return means the name was invalid.
  if (!emit_event(*call.events, event, std::move(payload)))
    return make_error("invalid event name `" + event + "`");
  return std::string("null");
}

PageBridge::Outcome PageBridge::app_name(const shell::PageCall&) {
  return text_result(info_.name);
}

PageBridge::Outcome PageBridge::app_version(const shell::PageCall&) {
  return text_result(info_.version);
}

PageBridge::Outcome PageBridge::app_identifier(const shell::PageCall&) {
  return text_result(info_.identifier);
}

PageBridge::Outcome PageBridge::app_shell_version(const shell::PageCall&) {
  return text_result(info_.shell_version);
}

// Answers null at once; the drag itself is left to the host.
PageBridge::Outcome PageBridge::start_dragging(const shell::PageCall&) {
  host_->start_dragging();
  return std::string("null");
}

PageBridge::Outcome PageBridge::toggle_maximize(const shell::PageCall&) {
  host_->toggle_maximize();
  return std::string("null");
}

PageBridge::Outcome PageBridge::open_url(const shell::PageCall& call) {
  std::string url;
  std::optional<std::string> program;
  auto read =
      read_arguments(call.command, call.arguments_json,
                     {{"url", json::Presence::Required, [&](json::Reader& r) { url = r.read_string(); }},
                      {"with", json::Presence::Optional,
                       [&](json::Reader& r) { program = r.read_optional(read_text_argument); }}});
  if (!read) return make_error(std::move(read.error()));
  const std::optional<std::string_view> program_view =
      program ? std::optional<std::string_view>(*program) : std::nullopt;
  // The url is checked before a named program is looked up, so a refused url never selects a
  // browser.
  if (auto refused = shell::check_open_url(url, program_view)) return make_error(std::move(*refused));
  // Past the check a named program is one of the browsers.
  const auto browser = program ? platform::browser_named(*program) : std::nullopt;
  // The host gets the url in address_to_open's form, and a false return becomes "Failed to open
  // url " followed by the url as the page gave it.
  if (!host_->open_url(shell::address_to_open(url), browser)) return make_error("Failed to open url " + url);
  return std::string("null");
}

void PageBridge::settle(std::uint64_t generation, std::uint64_t id, bool ok, const std::string& text) {
  // The script does nothing when the page lacks the internals object. The text goes in as a string
  // literal, so a quote or line end inside it cannot break the script.
  if (generation != generation_) return;  // the document that made the call is gone
  host_->evaluate_script("window.__VELMORA_INTERNALS__&&window.__VELMORA_INTERNALS__.settle(" +
                         std::to_string(id) + "," + (ok ? "true" : "false") + "," + js_string_literal(text) +
                         ");");
}

void PageBridge::deliver(const std::string& name, const std::string& payload_json) {
  const auto found = listeners_.find(name);
  if (found == listeners_.end() || found->second.empty()) return;
  // Example: listeners (3, 7) and (5, 9) give the targets [[3,7],[5,9]]; the size check puts a
  // comma before every pair but the first.
  std::string targets = "[";
  for (const auto& listener : found->second) {
    if (targets.size() > 1) targets += ',';
    targets += "[" + std::to_string(listener.event_id) + "," + std::to_string(listener.handler_id) + "]";
  }
  targets += "]";
  host_->evaluate_script("window.__VELMORA_INTERNALS__&&window.__VELMORA_INTERNALS__.deliver(" +
                         js_string_literal(name) + "," + js_string_literal(payload_json) + "," + targets +
                         ");");
}

}  // namespace velmora::window
