#include "platform/windows/failure_windows.h"

#include <windows.h>

#include "platform/failure.h"
#include "platform/windows/windows_text.h"

namespace velmora::platform {

// The Windows error code that stands for each kind: what Windows itself answers in that case.
DWORD failure_code(Failure kind) {
  switch (kind) {
    case Failure::NotFound: return ERROR_FILE_NOT_FOUND;
    case Failure::AlreadyExists: return ERROR_ALREADY_EXISTS;
    case Failure::NotAFolder: return ERROR_DIRECTORY;
    case Failure::IsAFolder: return ERROR_ACCESS_DENIED;  // CreateFileW on a folder without backup semantics
    case Failure::NotAFile: return ERROR_BAD_FILE_TYPE;
    case Failure::InvalidName: return ERROR_INVALID_NAME;
    case Failure::NameTooLong: return ERROR_FILENAME_EXCED_RANGE;
    case Failure::TooManyLinks: return ERROR_CANT_RESOLVE_FILENAME;
    case Failure::LeavesFolder: return ERROR_NOT_SAME_DEVICE;
    case Failure::PeerGone: return ERROR_NO_DATA;  // a write to a pipe whose reader closed it
    case Failure::TimedOut: return ERROR_SEM_TIMEOUT;
  }
  return ERROR_INVALID_PARAMETER;
}

std::string failure_text(Failure kind) {
  return windows::error_text(failure_code(kind));
}

std::error_code failure_error_code(Failure kind) {
  return {static_cast<int>(failure_code(kind)), std::system_category()};
}

}  // namespace velmora::platform
