/*
 * Maps each portable Failure kind to a Linux errno value, then to the system's message for that
 * value or to a std::error_code.
 */
#include "platform/linux/failure_linux.h"

#include <cerrno>

#include "platform/failure.h"
#include "velmora/os_error.h"

namespace velmora::platform {

int failure_code(Failure kind) {
  switch (kind) {
    case Failure::NotFound: return ENOENT;
    case Failure::AlreadyExists: return EEXIST;
    case Failure::NotAFolder: return ENOTDIR;
    case Failure::IsAFolder: return EISDIR;
    case Failure::NotAFile: return ENXIO;
    case Failure::InvalidName: return EINVAL;
    case Failure::NameTooLong: return ENAMETOOLONG;
    case Failure::TooManyLinks: return ELOOP;
    case Failure::LeavesFolder: return EXDEV;
    case Failure::PeerGone: return EPIPE;
    case Failure::TimedOut: return ETIMEDOUT;
  }
  // Reached only for a value outside the listed enumerators.
  return EINVAL;
}

std::string failure_text(Failure kind) {
  return os_error_text(failure_code(kind));
}

// The generic category lets the code compare equal to the matching std::errc values.
std::error_code failure_error_code(Failure kind) {
  return {failure_code(kind), std::generic_category()};
}

}  // namespace velmora::platform
