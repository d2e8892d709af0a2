/*
 * Tests update_discord_presence and clear_discord_presence, which run jobs against a shared
 * DiscordRpcState and report through a responder callback. Call turns that callback into a future,
 * so a test can wait for the answer. The tests check several things. Failed exchanges still answer
 * success. Concurrent jobs reach the pipe one at a time. Waiting jobs leave the task runtime's
 * workers free. An exception thrown inside the lock poisons the state, so every later job does
 * nothing.
 */
#include "presence/presence_commands.h"

#include <gtest/gtest.h>
#include <velmora/settings.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "core/task_runtime.h"
#include "presence/discord_ipc.h"
#include "presence/tests/ipc_fixture.h"

namespace velmora::presence {
namespace {

using namespace std::chrono_literals;
using testing::FakeDiscord;
using testing::HandshakeAnswer;
using testing::PeerScript;

// The answer of one command call, with the thread it came on.
struct Call {
  // The responder captures the shared_ptr, so the promise outlives this Call if a job answers
  // late.
  std::shared_ptr<std::promise<Status<>>> promise = std::make_shared<std::promise<Status<>>>();
  std::future<Status<>> answer = promise->get_future();

  // std::promise accepts one value only, so a second answer through the same responder would
  // throw.
  PresenceAnswer responder() const {
    return [promise = promise](Status<> outcome) { promise->set_value(std::move(outcome)); };
  }
  // The answer, which must be null; fails the test when none comes in time.
  void expect_null() {
    // The 20 s bound makes a job that never answers fail the test instead of hanging it.
    ASSERT_EQ(answer.wait_for(20s), std::future_status::ready);
    auto outcome = answer.get();
    EXPECT_TRUE(outcome) << outcome.error();
  }
};

class PresenceCommands : public testing::IpcFixture {
 protected:
  void update(DiscordRpcState& state, std::string text) {
    Call call;
    update_discord_presence(state, {.state = std::move(text)}, call.responder());
    call.expect_null();
  }
  void clear(DiscordRpcState& state) {
    Call call;
    clear_discord_presence(state, call.responder());
    call.expect_null();
  }
  // Reads the connection through with_lock, so the read happens under the same lock the jobs use.
  bool connected(const DiscordRpcState& state) {
    bool held = false;
    state.with_lock(
        [&](DiscordRpcInner& inner, const DiscordIpcEnvironment&) { held = inner.connection.has_value(); });
    return held;
  }
};

TEST_F(PresenceCommands, StateStartsWithoutConnectionWithTheBuiltInIdAndNoAttempt) {
  // The copy must keep the initial values: no connection, the built-in id, no last attempt and a 3
  // s I/O limit. The original must not be poisoned.
  const DiscordRpcState state;
  const DiscordRpcState copy = state;
  bool checked = false;
  copy.with_lock([&](DiscordRpcInner& inner, const DiscordIpcEnvironment& env) {
    EXPECT_FALSE(inner.connection);
    EXPECT_EQ(inner.client_id, settings::DISCORD_CLIENT_ID);
    EXPECT_FALSE(inner.last_connect_attempt);
    EXPECT_EQ(env.io_timeout, 3s);
    checked = true;
  });
  EXPECT_TRUE(checked);
  EXPECT_FALSE(state.is_poisoned());
}

TEST_F(PresenceCommands, DiscordMissingAnswersNullAndTheNextCallMeetsTheCooldown) {
  DiscordRpcState state(environment());
  // Both updates must answer success even though nothing listens, so connection trouble never
  // reaches the caller as an error.
  Call first;
  Call second;
  update_discord_presence(state, {.state = "a"}, first.responder());
  update_discord_presence(state, {.state = "b"}, second.responder());
  first.expect_null();
  second.expect_null();
  EXPECT_EQ(attempts(), 1);  // one attempt; the other job found the cool-down
}

TEST_F(PresenceCommands, ClearingWhileNotConnectedSendsNothingAndDoesNotDelayTheFirstAttempt) {
  FakeDiscord discord(folder(), 0);
  DiscordRpcState state(environment());
  // Clearing without a connection does not look up the folder or open a pipe. It records no
  // attempt time either, so the update that follows connects at once instead of meeting a
  // cool-down.
  clear(state);
  EXPECT_EQ(attempts(), 0);
  EXPECT_EQ(discord.accepted(), 0u);

  update(state, "In Launcher");
  ASSERT_TRUE(discord.wait_for_frames(2));
  EXPECT_EQ(attempts(), 1);
}

TEST_F(PresenceCommands, ClearingKeepsThePipeAndAFailedClearForgetsIt) {
  FakeDiscord discord(folder(), 0);
  DiscordRpcState state(environment());
  update(state, "In Launcher");
  clear(state);
  update(state, "Playing");
  // Frames 0 to 3 are the handshake, the first request, the clear with payload null, and the
  // second request, all on one pipe.
  ASSERT_TRUE(discord.wait_for_frames(4));
  const auto frames = discord.frames();
  EXPECT_EQ(frames[2].payload, request("null", "velmora-clear-"));
  EXPECT_EQ(frames[3].payload, request(R"({"state":"Playing"})", "velmora-rpc-"));
  EXPECT_EQ(discord.accepted(), 1u);

  // After the peer drops, the clear fails on the dead pipe. The answer is still success, but the
  // connection is forgotten and no reconnect is tried.
  ASSERT_TRUE(discord.drop_connection());
  clear(state);
  EXPECT_FALSE(connected(state));
  EXPECT_EQ(attempts(), 1);
}

TEST_F(PresenceCommands, SimultaneousUpdatesReachDiscordOneAfterTheOther) {
  FakeDiscord discord(folder(), 0, PeerScript{.watch_for_overlap = true});
  DiscordRpcState state(environment());
  // Connecting first means the six concurrent updates share one pipe, and none of them sends a
  // handshake.
  update(state, "connect");

  std::vector<Call> calls(6);
  for (std::size_t i = 0; i < calls.size(); ++i) {
    update_discord_presence(state, {.state = "update " + std::to_string(i)}, calls[i].responder());
  }
  for (auto& call : calls) call.expect_null();
  // The count is 2 + 6 frames: the handshake, the "connect" request, and one request per
  // concurrent update.
  ASSERT_TRUE(discord.wait_for_frames(2 + calls.size()));
  EXPECT_FALSE(discord.overlap_seen()) << "a request was written before the previous answer was read";
  EXPECT_EQ(discord.accepted(), 1u);
}

TEST_F(PresenceCommands, WaitingJobsDoNotOccupyTheRuntimeWorkers) {
  FakeDiscord discord(folder(), 0, PeerScript{.handshake_answer = HandshakeAnswer::Hold});
  // The held handshake keeps the first job blocked in connect while the rest wait on the lock, for
  // up to 30 s of I/O limit.
  DiscordRpcState state(environment(30s));
  // More jobs than workers, all held on the pipe or on the lock.
  std::vector<Call> calls(std::thread::hardware_concurrency() + 2);
  for (auto& call : calls) update_discord_presence(state, {.state = "x"}, call.responder());
  ASSERT_TRUE(discord.wait_for_frames(1));

  std::promise<void> ran;
  // This task can finish only if a runtime worker is free while every presence job is still
  // blocked.
  spawn_task([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(10s), std::future_status::ready);

  discord.release_handshake();
  for (auto& call : calls) call.expect_null();
  // The count is one handshake plus one request per job.
  ASSERT_TRUE(discord.wait_for_frames(1 + calls.size()));
}

TEST_F(PresenceCommands, AJobThatFailsInsideTheLockPoisonsItForEveryLaterJob) {
  FakeDiscord discord(folder(), 0);
  auto env = environment();
  auto clock = env.monotonic_now;
  auto calls = std::make_shared<std::atomic<int>>(0);
  // Only the first clock call throws, so the first job fails inside the lock while later calls
  // would work.
  env.monotonic_now = [clock, calls] {
    if ((*calls)++ == 0) throw std::runtime_error("clock unavailable");
    return clock();
  };
  DiscordRpcState state(env);

  Call failing;
  update_discord_presence(state, {.state = "x"}, failing.responder());
  ASSERT_EQ(failing.answer.wait_for(20s), std::future_status::ready);
  auto outcome = failing.answer.get();
  ASSERT_FALSE(outcome);
  // The answer is the thrown message behind a fixed prefix.
  EXPECT_EQ(outcome.error(), "presence job did not complete: clock unavailable");
  EXPECT_TRUE(state.is_poisoned());

  // These answer success but do nothing: no attempt is made and no connection is accepted.
  update(state, "after");
  clear(state);
  EXPECT_EQ(attempts(), 0);
  EXPECT_EQ(discord.accepted(), 0u);
  // with_lock reports false once the state is poisoned.
  EXPECT_FALSE(state.with_lock([](DiscordRpcInner&, const DiscordIpcEnvironment&) {}));
}

}  // namespace
}  // namespace velmora::presence
