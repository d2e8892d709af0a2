/*
 * Tests connect_ipc and update_presence against FakeDiscord peers that live in a folder owned by
 * the test. connect_ipc must try discord-ipc-0 through discord-ipc-9 in order and skip stale,
 * plain-file, refusing, cut-short and silent endpoints. It must also close each pipe it does not
 * keep. update_presence must keep a 30-second cool-down measured from the last connection attempt,
 * forget the connection after a failed exchange, and reuse one pipe while connected. The fixture's
 * clocks only move by hand, so the timing is exact without any sleeping.
 */
#include "presence/discord_ipc.h"

#include <gtest/gtest.h>
#include <velmora/settings.h>

#include <filesystem>
#include <fstream>

#include "platform/failure.h"
#include "platform/local_pipe.h"
#include "presence/tests/ipc_fixture.h"

namespace velmora::presence {
namespace {

using namespace std::chrono_literals;
using testing::FakeDiscord;
using testing::HandshakeAnswer;
using testing::PeerScript;

// This is the same settings id that the code under test sends, so HANDSHAKE must match the first
// recorded frame byte for byte.
const std::string CLIENT_ID(settings::DISCORD_CLIENT_ID);
const std::string HANDSHAKE = R"({"client_id":")" + CLIENT_ID + R"(","v":1})";

class ConnectIpc : public testing::IpcFixture {};

TEST_F(ConnectIpc, FindsTheOnlyListeningNumberPastMissingRefusingAndPlainEntries) {
  // Slot 0 is missing, slot 1 is a leftover endpoint with nothing listening, and slot 2 (off
  // Windows) is an ordinary file. Only slot 3 accepts, so connecting must step past each kind of
  // bad entry.
  velmora::testing::make_stale_endpoint(platform::local_pipe_address(folder(), "discord-ipc-1"));
#ifndef _WIN32
  // A plain file where a socket is looked for (Windows keeps no files among its pipes).
  std::ofstream(std::filesystem::path(folder()) / "discord-ipc-2") << "not a socket";
#endif
  FakeDiscord discord(folder(), 3);
  const auto env = environment();

  // The peer must first record the handshake with opcode 0. The SET_ACTIVITY request then follows
  // as opcode 1 on the same pipe.
  auto pipe = connect_ipc(CLIENT_ID, env);
  ASSERT_TRUE(pipe) << pipe.error();
  ASSERT_TRUE(discord.wait_for_frames(1));
  EXPECT_EQ(discord.frames()[0].opcode, 0u);
  EXPECT_EQ(discord.frames()[0].payload, HANDSHAKE);

  ASSERT_TRUE(send_set_activity(*pipe, {.state = "In Launcher"}, env));
  ASSERT_TRUE(discord.wait_for_frames(2));
  EXPECT_EQ(discord.frames()[1].opcode, 1u);
  // The nonce is the "velmora-rpc-" prefix followed by the fixture's wall-clock milliseconds.
  EXPECT_EQ(discord.frames()[1].payload, request(R"({"state":"In Launcher"})", "velmora-rpc-"));
}

TEST_F(ConnectIpc, TriesTheNumbersFromZeroUpAndNoneBeyondNine) {
  {
    // Number 10 lies outside the range that is tried, so the attempt reports unreachable and this
    // peer never sees a connection.
    FakeDiscord beyond(folder(), 10);
    auto pipe = connect_ipc(CLIENT_ID, environment());
    ASSERT_FALSE(pipe);
    EXPECT_EQ(pipe.error(), "Discord client IPC pipe is unreachable or Discord is not running");
    EXPECT_EQ(beyond.accepted(), 0u);
  }
  // Both 4 and 7 accept. The lower number must win and 7 must never be touched, which shows that
  // trying stops at the first good handshake.
  FakeDiscord later(folder(), 7);
  FakeDiscord earlier(folder(), 4);
  auto pipe = connect_ipc(CLIENT_ID, environment());
  ASSERT_TRUE(pipe) << pipe.error();
  ASSERT_TRUE(earlier.wait_for_frames(1));
  EXPECT_EQ(later.accepted(), 0u);
}

TEST_F(ConnectIpc, AHandshakeAnsweredWithAnotherOpcodeMovesOnToTheNextNumber) {
  // Slot 0 answers the handshake with opcode 2 instead of 1, so the client must close it and go on
  // to slot 1.
  FakeDiscord refusing(folder(), 0, PeerScript{.handshake_opcode = 2});
  FakeDiscord discord(folder(), 1);
  const auto env = environment();

  auto pipe = connect_ipc(CLIENT_ID, env);
  ASSERT_TRUE(pipe) << pipe.error();
  EXPECT_TRUE(refusing.wait_for_client_closes(1)) << "the refused pipe is closed again";
  // The clear is sent to slot 1 as payload null with the "velmora-clear-" prefix. The refusing
  // peer holds only its handshake frame.
  ASSERT_TRUE(send_clear_activity(*pipe, env));
  ASSERT_TRUE(discord.wait_for_frames(2));
  EXPECT_EQ(discord.frames()[1].payload, request("null", "velmora-clear-"));
  EXPECT_EQ(refusing.frames().size(), 1u);
}

TEST_F(ConnectIpc, AHandshakeAnswerCutShortMovesOnToTheNextNumber) {
  // A pipe whose answer did not come whole is out of step with its peer's frames: never kept.
  FakeDiscord cut(folder(), 0, PeerScript{.handshake_answer = HandshakeAnswer::CutShortAndClose});
  FakeDiscord spare(folder(), 1);
  const auto env = environment();

  auto pipe = connect_ipc(CLIENT_ID, env);
  ASSERT_TRUE(pipe) << pipe.error();
  // The spare peer accepted exactly once, so the cut-short pipe was dropped and not retried, and
  // later frames arrive on the spare pipe.
  EXPECT_EQ(spare.accepted(), 1u);
  ASSERT_TRUE(send_set_activity(*pipe, {}, env));
  ASSERT_TRUE(spare.wait_for_frames(2));
}

TEST_F(ConnectIpc, SandboxedDiscordPackagesAreFoundAfterThePlainPlaces) {
#ifdef _WIN32
  // Windows: packaged programs share the one pipe namespace; there is nowhere else to look.
  EXPECT_EQ(platform::local_pipe_folders({"com.discordapp.Discord", "discord"}),
            (std::vector<std::string>{"\\\\.\\pipe\\"}));
#else
  // The runtime folder as the environment names it, with the Flatpak and Snap folders inside.
  const auto lookup = [runtime = folder()](const char* name) -> std::optional<std::string> {
    // Only XDG_RUNTIME_DIR resolves, so every folder in the list is built from the test folder.
    if (std::string_view(name) == "XDG_RUNTIME_DIR") return runtime;
    return std::nullopt;
  };
  const auto folders = platform::local_pipe_folders({"com.discordapp.Discord", "discord"}, lookup);
  // The plain runtime folder comes first. The app/ folder and the snap. folder built from the two
  // given names follow it.
  ASSERT_EQ(folders, (std::vector<std::string>{folder(), folder() + "/app/com.discordapp.Discord",
                                               folder() + "/snap.discord"}));
  DiscordIpcEnvironment env = environment();
  // This replaces the fixture's lookup, which returns only the test folder and counts attempts.
  // From here on attempts() no longer moves.
  env.pipe_folders = [folders] { return folders; };
  const std::filesystem::path root(folder());
  std::filesystem::create_directories(root / "app/com.discordapp.Discord");
  std::filesystem::create_directories(root / "snap.discord");

  // A refusing peer sits at number 5 in the plain folder, and a good peer sits at 0 in Snap's
  // folder. The refusing peer still gets a handshake, so every number in one folder is tried
  // before the next folder is searched.
  FakeDiscord refusing(folder(), 5, PeerScript{.handshake_opcode = 2});
  FakeDiscord snap((root / "snap.discord").string(), 0);
  {
    auto pipe = connect_ipc(CLIENT_ID, env);
    ASSERT_TRUE(pipe) << pipe.error();
    EXPECT_EQ(snap.accepted(), 1u);
    EXPECT_TRUE(refusing.wait_for_frames(1)) << "the plain place was tried first";
  }
  // With a peer now at number 3 in Flatpak's folder, the second attempt stops there before it
  // reaches Snap's number 0. Folder order outranks the lower number.
  FakeDiscord flatpak((root / "app/com.discordapp.Discord").string(), 3);
  auto pipe = connect_ipc(CLIENT_ID, env);
  ASSERT_TRUE(pipe) << pipe.error();
  EXPECT_EQ(flatpak.accepted(), 1u);
  EXPECT_EQ(snap.accepted(), 1u) << "Flatpak's folder comes before Snap's";
#endif
}

TEST_F(ConnectIpc, NothingAcceptingIsUnreachable) {
  {
    auto pipe = connect_ipc(CLIENT_ID, environment());
    ASSERT_FALSE(pipe);
    EXPECT_EQ(pipe.error(), "Discord client IPC pipe is unreachable or Discord is not running");
  }
  // Ten pipes that all refuse, and one that holds its answer past the time limit.
  std::vector<std::unique_ptr<FakeDiscord>> refusing;
  // Slots 0 through 8 answer with the wrong opcode, and slot 9 holds back its answer.
  for (unsigned n = 0; n < 9; ++n) {
    refusing.push_back(std::make_unique<FakeDiscord>(folder(), n, PeerScript{.handshake_opcode = 2}));
  }
  FakeDiscord silent(folder(), 9, PeerScript{.handshake_answer = HandshakeAnswer::Hold});
  // The 200 ms I/O limit bounds the wait on slot 9. When it runs out, the attempt as a whole
  // reports unreachable rather than a timeout.
  auto pipe = connect_ipc(CLIENT_ID, environment(200ms));
  ASSERT_FALSE(pipe);
  EXPECT_EQ(pipe.error(), std::string(DISCORD_UNREACHABLE));
  // Each refusing peer received its handshake, so every number was tried.
  for (const auto& peer : refusing) EXPECT_TRUE(peer->wait_for_frames(1));
  silent.release_handshake();  // too late: the client has closed that pipe
  // The released answer finds the pipe already closed, and the peer counts that as a client close.
  EXPECT_TRUE(silent.wait_for_client_closes(1));
}

TEST_F(ConnectIpc, NonceCarriesTheWallClockInMillisecondsAndZeroBefore1970) {
  FakeDiscord discord(folder(), 0);
  const auto env = environment();
  auto pipe = connect_ipc(CLIENT_ID, env);
  ASSERT_TRUE(pipe);
  // A wall clock 1.5 s before the epoch gives a nonce of 0 and not a negative number. Setting it
  // to 5 ms gives 5.
  set_wall_millis(-1500);
  ASSERT_TRUE(send_set_activity(*pipe, {}, env));
  set_wall_millis(5);
  ASSERT_TRUE(send_clear_activity(*pipe, env));
  ASSERT_TRUE(discord.wait_for_frames(3));
  EXPECT_EQ(discord.frames()[1].payload, request("{}", "velmora-rpc-", 0));
  EXPECT_EQ(discord.frames()[2].payload, request("null", "velmora-clear-", 5));
}

class UpdatePresence : public testing::IpcFixture {
 protected:
  // The connection starts absent, with the built-in id and no earlier attempt, so the first update
  // connects at once.
  DiscordRpcInner inner{std::nullopt, CLIENT_ID, std::nullopt};

  // Only the state is set, so the expected request payloads read {"state":...}.
  Status<> update(const DiscordIpcEnvironment& env, std::string state = "In Launcher") {
    return update_presence(inner, {.state = std::move(state)}, env);
  }
};

TEST_F(UpdatePresence, UnreachableThenCooldownForThirtyWholeSecondsWithoutAnAttempt) {
  const auto env = environment();
  auto first = update(env);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), std::string(DISCORD_UNREACHABLE));
  // The failed attempt is counted once and starts the cool-down.
  EXPECT_EQ(attempts(), 1);
  EXPECT_FALSE(inner.connection);

  FakeDiscord discord(folder(), 0);
  // At 29 999 ms the cool-down still refuses without looking up the folder, even though a peer now
  // listens. One more millisecond reaches 30 000 ms and lets the next attempt through.
  advance(29'999ms);
  auto cooling = update(env);
  ASSERT_FALSE(cooling);
  EXPECT_EQ(cooling.error(), "Cooldown active");
  EXPECT_EQ(attempts(), 1);
  EXPECT_EQ(discord.accepted(), 0u);

  advance(1ms);
  ASSERT_TRUE(update(env));
  EXPECT_EQ(attempts(), 2);
  ASSERT_TRUE(inner.connection);
  ASSERT_TRUE(discord.wait_for_frames(2));
  EXPECT_EQ(discord.frames()[1].payload, request(R"({"state":"In Launcher"})", "velmora-rpc-"));

  // Connected: the cool-down is not consulted, the same pipe serves every update.
  ASSERT_TRUE(update(env, "Playing"));
  ASSERT_TRUE(discord.wait_for_frames(3));
  // There is still one accepted connection, and the attempt count is unchanged.
  EXPECT_EQ(discord.accepted(), 1u);
  EXPECT_EQ(attempts(), 2);
}

TEST_F(UpdatePresence, ALostPipeIsForgottenAndReconnectsByTheAgeOfTheLastAttempt) {
  struct Case {
    std::chrono::milliseconds lost_after;  // since the connection attempt
    bool reconnects_at_once;
  };
  // If the pipe is lost 10 s after connecting, the next update falls inside the 30 s window
  // measured from the connection attempt and must wait 20 s more. If it is lost after 10 min, the
  // window has long passed and the next update reconnects at once.
  for (const Case c : {Case{10s, false}, Case{10min, true}}) {
    SCOPED_TRACE(c.lost_after.count());
    inner = DiscordRpcInner{std::nullopt, CLIENT_ID, std::nullopt};
    const auto env = environment();
    FakeDiscord discord(folder(), 0);
    ASSERT_TRUE(update(env));
    // drop_connection returns only once the peer has closed its end, so the next write meets a
    // gone peer.
    ASSERT_TRUE(discord.drop_connection());

    advance(c.lost_after);
    // The failing update reports PeerGone and clears the connection. It does not try to reconnect
    // itself.
    auto lost = update(env);
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error(), platform::failure_text(platform::Failure::PeerGone));
    EXPECT_FALSE(inner.connection);

    auto next = update(env, "Back");
    if (c.reconnects_at_once) {
      ASSERT_TRUE(next) << next.error();
    } else {
      ASSERT_FALSE(next);
      EXPECT_EQ(next.error(), "Cooldown active");
      advance(30s - c.lost_after);
      ASSERT_TRUE(update(env, "Back"));
    }
    // There are two connections in total. Frames 2 and 3 are the second handshake and the retried
    // request.
    EXPECT_EQ(discord.accepted(), 2u);
    ASSERT_TRUE(discord.wait_for_frames(4));  // the failed request never arrived
    EXPECT_EQ(discord.frames()[2].payload, HANDSHAKE);
    EXPECT_EQ(discord.frames()[3].payload, request(R"({"state":"Back"})", "velmora-rpc-"));
  }
}

TEST_F(UpdatePresence, AnAnswerThatNeverComesForgetsThePipeAndReconnectsByTheCooldown) {
  // Kept, the pipe would hand the late answer to the next request as its own.
  FakeDiscord discord(folder(), 0, PeerScript{.answer_requests = false});
  const auto env = environment(1s);
  auto first = update(env);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), platform::failure_text(platform::Failure::TimedOut));
  EXPECT_FALSE(inner.connection);
  EXPECT_TRUE(discord.wait_for_client_closes(1));

  auto cooling = update(env, "Playing");
  ASSERT_FALSE(cooling);
  EXPECT_EQ(cooling.error(), "Cooldown active");
  advance(30s);
  // After the cool-down a second pipe is opened and the request is sent, but again no answer
  // comes, so the update still fails. The point is that frames 2 and 3 arrive on a new connection.
  EXPECT_FALSE(update(env, "Playing"));
  ASSERT_TRUE(discord.wait_for_frames(4));
  EXPECT_EQ(discord.frames()[2].payload, HANDSHAKE);
  EXPECT_EQ(discord.frames()[3].payload, request(R"({"state":"Playing"})", "velmora-rpc-"));
  EXPECT_EQ(discord.accepted(), 2u);
}

}  // namespace
}  // namespace velmora::presence
