// The Windows error code that stands for each kind of failure of the platform's contracts.
#pragma once

#include <windows.h>

#include "platform/failure.h"

namespace velmora::platform {

DWORD failure_code(Failure kind);

}  // namespace velmora::platform
