/*
 * Stores events and window requests in vectors behind a mutex, so the code under test can deliver
 * from any thread while tests read copies. Each event delivered wakes the threads blocked in
 * wait_for.
 */
#include "support/recorders.h"

namespace velmora::testing {

bool RecordingEventSink::deliver_event(std::string_view name, std::string payload_json) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(name), std::move(payload_json)});
  }
  // Notified after the lock is released, so a woken waiter does not block on the mutex straight
  // away.
  changed_.notify_all();
  return true;
}

std::vector<RecordedEvent> RecordingEventSink::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> RecordingEventSink::payloads(std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& event : events_) {
    if (event.name == name) out.push_back(event.payload);
  }
  return out;
}

bool RecordingEventSink::wait_for(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The predicate is checked before any wait, so a count already reached returns true at once.
  // Spurious wakeups simply re-check the count.
  return changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
}

bool RecordingWindow::send_window_request(WindowRequest request) {
  std::lock_guard lock(mutex_);
  requests_.push_back(request);
  return true;
}

std::vector<WindowRequest> RecordingWindow::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace velmora::testing
