// Failures the platform's contracts promise by kind. Each backend words a kind as its own system
// does, "<the system's message> (os error <its number>)", so one kind reads differently on Linux
// and on Windows: code and tests that must recognise one compare with `failure_text`, never with
// a system's wording.
#pragma once

#include <string>
#include <system_error>

namespace velmora::platform {

enum class Failure {
  NotFound,       // no file or folder at the path (or at one of its parents)
  AlreadyExists,  // something that is not a folder stands where a folder is to be made
  NotAFolder,     // a file stands among the parents of the path
  IsAFolder,      // a folder stands where a file was wanted
  NotAFile,       // a FIFO, socket or device stands where a file was wanted
  InvalidName,    // the path holds a NUL, so the system would read another one
  NameTooLong,    // a name of the path is longer than the system allows
  TooManyLinks,   // links lead to links too many times (a loop)
  LeavesFolder,   // a contained path leads out of its folder (a link to elsewhere, ".." above it)
  PeerGone,       // the other end of a local pipe went away while it was written to
  TimedOut,       // a deadline passed before a local pipe could be read or written
};

// This system's error text for the kind of failure.
std::string failure_text(Failure kind);
// The same as an error code, as the operations that answer codes (the piecewise read) give it.
std::error_code failure_error_code(Failure kind);

}  // namespace velmora::platform
