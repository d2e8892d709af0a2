// The client side of the Discord desktop client's local IPC: finding its pipe with the handshake,
// the frames, and the SET_ACTIVITY requests that set and clear the presence.
//
// Frame (both directions, integers little-endian): opcode u32, payload length u32, payload (UTF-8
// JSON). We send opcode 0 for the handshake and 1 for a command; a handshake answered with opcode
// 1 is accepted. Of an answer only the header is examined; its payload is read and dropped. An
// answer that does not come whole in time leaves the pipe out of step, so the pipe is given up.
//
// Nothing here locks: the caller holds the DiscordRpcState lock around every exchange.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/local_pipe.h"
#include "presence/discord_activity.h"
#include "presence/discord_rpc_state.h"
#include "velmora/result.h"

namespace velmora::presence {

inline constexpr std::string_view DISCORD_UNREACHABLE =
    "Discord client IPC pipe is unreachable or Discord is not running";
inline constexpr std::string_view COOLDOWN_ACTIVE = "Cooldown active";
// While no pipe is held, at most one connection attempt per this many whole seconds.
inline constexpr std::chrono::seconds CONNECT_COOLDOWN{30};
inline constexpr unsigned DISCORD_PIPE_COUNT = 10;  // "discord-ipc-0" to "discord-ipc-9"

// The 8-byte header followed by the payload.
std::vector<std::uint8_t> encode_frame(std::uint32_t opcode, std::string_view payload);

// The handshake payload: {"client_id":"<id>","v":1}.
std::string handshake_payload(std::string_view client_id);

// The first of the pipes 0 to 9, in the environment's folders in order, that opens and accepts the
// handshake with a whole answer, still open; DISCORD_UNREACHABLE when none does. Every other pipe
// opened is closed.
Result<platform::LocalPipe> connect_ipc(std::string_view client_id, const DiscordIpcEnvironment& env = {});

// One SET_ACTIVITY request and its answer. Fails when the request cannot be written, or its answer
// cannot be read whole in time (with that failure's text); the answer's content is not examined.
Status<> send_set_activity(platform::LocalPipe& pipe, DiscordActivity activity,
                           const DiscordIpcEnvironment& env = {});
// The same with a null activity, which clears the presence.
Status<> send_clear_activity(platform::LocalPipe& pipe, const DiscordIpcEnvironment& env = {});

// Connects when no pipe is held (at most once per CONNECT_COOLDOWN, else COOLDOWN_ACTIVE) and
// sends the setting request. A request that cannot be written, or whose answer does not come whole,
// closes and forgets the pipe. The activity is dropped whatever happens.
Status<> update_presence(DiscordRpcInner& inner, DiscordActivity activity,
                         const DiscordIpcEnvironment& env = {});

}  // namespace velmora::presence
