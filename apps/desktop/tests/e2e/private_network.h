// A network of this process's own: the demo build is compiled against a fixed loopback address
// (https://127.0.0.1:8443), so a test or benchmark that serves it moves itself into a new network
// namespace first. Its loopback is private: another test run, or an open scripts/run.sh, can hold
// the same port on the machine's loopback at the same time. Children (the launcher, its web
// processes, Xvfb, curl) started afterwards share the new namespace.
#pragma once

#include <string>

namespace velmora::e2e {

// Enters a new network namespace with its loopback interface up. Call it on the main thread before
// any other thread is started. Root makes the namespace directly; another user through a user
// namespace of its own when the system allows that. The error text says what the machine refused.
// Once it succeeded, later calls do nothing.
[[nodiscard]] std::string enter_private_network();

}  // namespace velmora::e2e
