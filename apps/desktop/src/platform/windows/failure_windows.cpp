#include <windows.h>

#include "platform/failure.h"
#include "platform/windows/windows_text.h"

namespace velmora::platform {

std::string failure_text(Failure kind) {
  switch (kind) {
    // What Windows itself answers when a path crosses to where it may not go.
    case Failure::LeavesFolder: return windows::error_text(ERROR_NOT_SAME_DEVICE);
    // A write to a pipe whose reading end was closed.
    case Failure::PeerGone: return windows::error_text(ERROR_NO_DATA);
    // An overlapped read or write cancelled at its deadline.
    case Failure::TimedOut: return windows::error_text(ERROR_SEM_TIMEOUT);
  }
  return windows::error_text(ERROR_INVALID_PARAMETER);
}

}  // namespace velmora::platform
