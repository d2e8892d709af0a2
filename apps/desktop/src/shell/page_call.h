// What passes between the window's page bridge and the dispatcher: one call of the page with its
// arguments, the handles a command may keep, and the promise that the answer settles.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/events.h"
#include "core/window.h"
#include "presence/discord_rpc_state.h"
#include "velmora/result.h"

namespace velmora::shell {

// The page's waiting promise. The window implements it (the answer hops to the UI thread and
// settles the promise there); tests record it. Callable from any thread; only the first answer
// counts.
class PendingAnswer {
 public:
  virtual ~PendingAnswer() = default;
  // Fulfils the promise with the JSON text of the result ("null" for no value).
  virtual void resolve(std::string result_json) = 0;
  // Rejects the promise; the page's reason is exactly this text, as a string.
  virtual void reject(std::string error_text) = 0;
};

// One call of a command by the page, as the bridge hands it over on the UI thread.
struct PageCall {
  std::string command;                    // the name as sent, compared exactly
  std::string arguments_json;             // the JSON text the page posted ("{}" when it sent none)
  std::shared_ptr<WindowHandle> window;   // the calling window; holds the window weakly
  std::shared_ptr<EventSink> events;      // the application's events, to every web view
  std::shared_ptr<PendingAnswer> answer;  // settled exactly once
};

// State the application registers once at start-up and every call may take.
struct ManagedState {
  presence::DiscordRpcState discord;
};

// Settles the call: a value is the result's JSON text, an error the rejection text.
void respond_to_invoke(const PageCall& call, Result<std::string, std::string> outcome);

}  // namespace velmora::shell
