// The page commands that set and clear the player's Discord presence. Each hands one exchange to
// a job on the runtime's pool for blocking jobs (the pipe blocks), holding the DiscordRpcState
// lock for the whole exchange. Whatever becomes of the presence, the answer is null.
#pragma once

#include <functional>

#include "presence/discord_activity.h"
#include "presence/discord_rpc_state.h"
#include "velmora/result.h"

namespace velmora::presence {

// Receives a command's answer exactly once, on the thread of the blocking pool that ran its job
// (or on the calling thread when the job could not be started): success (null), or the text of a
// job that did not complete.
using PresenceAnswer = std::function<void(Status<>)>;

// The blocking jobs. A poisoned lock makes them do nothing; presence failures ("Cooldown active",
// Discord unreachable, a failed write) are dropped.
void update_presence_task(DiscordRpcState state, DiscordActivity activity);
void clear_presence_task(DiscordRpcState state);

// Start the job and return at once; nothing waits on a runtime worker for the job to end.
void update_discord_presence(DiscordRpcState state, DiscordActivity activity, PresenceAnswer answer);
void clear_discord_presence(DiscordRpcState state, PresenceAnswer answer);

}  // namespace velmora::presence
