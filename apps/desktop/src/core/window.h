// Requests to the main window that any thread may send. The shell carries them out on the UI
// thread; tests record them.
#pragma once

namespace velmora {

enum class WindowRequest { Show, Hide, SetFocus, Unminimize, Minimize, Close };

class WindowHandle {
 public:
  virtual ~WindowHandle() = default;
  // Carried out at once on the UI thread (Close always posted), otherwise queued for the event loop
  // and not waited for. Returns false when the window or its event loop is gone.
  virtual bool send_window_request(WindowRequest request) = 0;
};

}  // namespace velmora
