// The dispatcher: the eighteen page commands by name, each reading its arguments in order and
// answering its call exactly once; the synchronous ones on the UI thread, the asynchronous ones in a
// task of the shared runtime.
#pragma once

#include "shell/page_call.h"

namespace velmora::shell {

// True for the eighteen command names (after answering a synchronous one, or after handing an
// asynchronous one to a task); false for any other name, with the call untouched. UI thread only.
bool dispatch_command(PageCall call, const ManagedState& state);

}  // namespace velmora::shell
