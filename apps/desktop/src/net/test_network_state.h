// The clients' read side of the loopback test seam (see test_network.h).
#pragma once

#include <optional>

#include "net/test_network.h"

namespace velmora::net {

// The test network in force, if a test has set one.
std::optional<TestNetwork> current_test_network();

}  // namespace velmora::net
