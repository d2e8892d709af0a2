/*
 * Builds the shared record with the settings' application id, and reads the poisoned flag under
 * the same mutex that guards it.
 */
#include "presence/discord_rpc_state.h"

#include <velmora/settings.h>

namespace velmora::presence {

DiscordRpcState::DiscordRpcState() : DiscordRpcState(DiscordIpcEnvironment{}) {}

DiscordRpcState::DiscordRpcState(DiscordIpcEnvironment environment)
    : shared_(std::make_shared<Shared>(std::string(settings::DISCORD_CLIENT_ID), std::move(environment))) {}

bool DiscordRpcState::is_poisoned() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->poisoned;
}

}  // namespace velmora::presence
