/*
 * Turns each WindowRequest value into its enumerator name as text.
 */
#include "core/window.h"

namespace velmora {

std::string_view window_request_name(WindowRequest request) {
  switch (request) {
    case WindowRequest::Show: return "Show";
    case WindowRequest::Hide: return "Hide";
    case WindowRequest::SetFocus: return "SetFocus";
    case WindowRequest::Unminimize: return "Unminimize";
    case WindowRequest::Minimize: return "Minimize";
    case WindowRequest::Close: return "Close";
  }
  // Reached only by a value outside the six enumerators, such as one cast from an integer.
  return "Unknown";
}

}  // namespace velmora
