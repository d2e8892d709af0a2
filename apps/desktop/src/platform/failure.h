// Failures the platform's contracts promise by kind. Each backend words a kind as its own system
// does, "<the system's message> (os error <its number>)", so one kind reads differently on Linux
// and on Windows: code and tests that must recognise one compare with `failure_text`, never with
// a system's wording.
#pragma once

#include <string>

namespace velmora::platform {

enum class Failure {
  LeavesFolder,  // a contained path leads out of its folder (a link to elsewhere, ".." above it)
  PeerGone,      // the other end of a local pipe went away while it was written to
  TimedOut,      // a deadline passed before a local pipe could be read or written
};

// This system's error text for the kind of failure.
std::string failure_text(Failure kind);

}  // namespace velmora::platform
