// Observers that stand in for the page and the window in tests.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/events.h"
#include "core/window.h"

namespace velmora::testing {

struct RecordedEvent {
  std::string name;
  std::string payload;
};

class RecordingEventSink : public EventSink {
 public:
  bool deliver_event(std::string_view name, std::string payload_json) override;
  std::vector<RecordedEvent> events() const;
  std::vector<std::string> payloads(std::string_view name) const;
  // Waits until at least `count` events arrived; false on time-out.
  bool wait_for(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<RecordedEvent> events_;
};

class RecordingWindow : public WindowHandle {
 public:
  bool send_window_request(WindowRequest request) override;
  std::vector<WindowRequest> requests() const;

 private:
  mutable std::mutex mutex_;
  std::vector<WindowRequest> requests_;
};

}  // namespace velmora::testing
