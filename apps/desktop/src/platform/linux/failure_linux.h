// The errno value that stands for each kind of failure of the platform's contracts on Linux.
#pragma once

#include "platform/failure.h"

namespace velmora::platform {

int failure_code(Failure kind);

}  // namespace velmora::platform
