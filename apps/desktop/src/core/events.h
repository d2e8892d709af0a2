// Events pushed from the native side to the page. Commands see only EventSink; the shell implements
// it for the web view, tests implement it with a recorder.
#pragma once

#include <string>
#include <string_view>

namespace velmora {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Hands one event with its payload (already JSON text) to the page's listeners. Never waits for
  // the page. Returns false when the event could not be queued.
  virtual bool deliver_event(std::string_view name, std::string payload_json) = 0;
};

// Letters and digits of any script, "-", "/", ":" and "_"; nothing else, and not empty.
bool is_valid_event_name(std::string_view name);

// Checks the name and passes the event on. Callers ignore the outcome: a lost event never stops
// a command.
bool emit_event(EventSink& sink, std::string_view name, std::string payload_json);

}  // namespace velmora
