/*
 * Tests the Linux local pipe: choosing its folder from environment variables, the system texts
 * when nothing accepts a connection, and, over a real Unix socket pair, transfer both ways, end of
 * stream, deadlines and a peer that has left. Connected builds each pair in member order: folder,
 * listener, our open, then the peer's accept.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <map>

#include "platform/failure.h"
#include "platform/local_pipe.h"
#include "support/pipe_server.h"
#include "support/posix/unix_socket.h"
#include "support/scratch_folder.h"

namespace velmora::platform {
namespace {

// Short folder names keep socket paths well inside the system's limit.
struct TempFolder : velmora::testing::ScratchFolder {
  TempFolder() : ScratchFolder("vp-") {}
};

// Turns a relative limit into a steady-clock deadline, so each call's timeout counts from when the
// call is made.
Deadline in(std::chrono::milliseconds limit) {
  return std::chrono::steady_clock::now() + limit;
}

TEST(LocalPipeFolder, TakesTheFirstVariableThatIsSetAndNotEmpty) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string folder;
  };
  // The cases check the order XDG_RUNTIME_DIR, TMPDIR, TMP, TEMP: an empty value is skipped like a
  // missing one, and with none set the folder is /tmp.
  const Case cases[] = {
      {{{"XDG_RUNTIME_DIR", "/run/user/1000"}, {"TMPDIR", "/var/tmp"}, {"TMP", "/t"}, {"TEMP", "/e"}},
       "/run/user/1000"},
      {{{"XDG_RUNTIME_DIR", ""}, {"TMPDIR", "/var/tmp"}, {"TEMP", "/e"}}, "/var/tmp"},
      {{{"TMP", "/t"}, {"TEMP", "/e"}}, "/t"},
      {{{"TEMP", "/e"}}, "/e"},
      {{}, "/tmp"},
  };
  for (const auto& c : cases) {
    // Reads only the case's map: a missing name gives nullopt (unset), which differs from a
    // present empty string.
    const auto lookup = [&](const char* name) -> std::optional<std::string> {
      const auto found = c.env.find(name);
      if (found == c.env.end()) return std::nullopt;
      return found->second;
    };
    EXPECT_EQ(local_pipe_folder(lookup), c.folder);
  }
  EXPECT_EQ(local_pipe_address("/run/user/1000", "discord-ipc-0"), "/run/user/1000/discord-ipc-0");
  EXPECT_EQ(local_pipe_address("/tmp/", "discord-ipc-9"), "/tmp/discord-ipc-9");
}

TEST(LocalPipe, OpeningWhatNobodyListensOnFailsWithTheSystemText) {
  TempFolder folder;
  // Beside a missing path, a socket file with no listener and a regular file both give the
  // connection-refused text.
  velmora::testing::make_stale_endpoint((folder.path() / "stale").string());
  std::ofstream(folder.path() / "plain") << "x";

  struct Case {
    const char* name;
    const char* text;
  };
  const Case cases[] = {
      {"missing", "No such file or directory (os error 2)"},
      {"stale", "Connection refused (os error 111)"},
      {"plain", "Connection refused (os error 111)"},
  };
  for (const auto& c : cases) {
    auto pipe = LocalPipe::open(local_pipe_address(folder.text(), c.name));
    ASSERT_FALSE(pipe) << c.name;
    EXPECT_EQ(pipe.error(), c.text) << c.name;
  }
  // A 201-character path is longer than a socket address allows, giving the name-too-long text.
  auto too_long = LocalPipe::open("/" + std::string(200, 'x'));
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error(), "File name too long (os error 36)");
}

// A connected pair: our pipe and the peer's accepted socket.
struct Connected {
  TempFolder folder;
  // Declaration order matters: the listener must exist before the pipe opens, and accept runs
  // after the open so it takes the connection already queued.
  int listener = velmora::testing::listening_socket((folder.path() / "endpoint").string());
  LocalPipe pipe = LocalPipe::open((folder.path() / "endpoint").string()).value();
  int peer = ::accept(listener, nullptr, nullptr);
  ~Connected() {
    if (peer >= 0) ::close(peer);
    ::close(listener);
  }
  void close_peer() {
    ::close(peer);
    // Setting -1 keeps the destructor from closing the peer a second time.
    peer = -1;
  }
};

TEST(LocalPipe, CarriesBytesBothWaysAndReportsTheEndOfTheStream) {
  Connected c;
  ASSERT_GE(c.peer, 0);
  const std::vector<std::uint8_t> out = {1, 2, 3, 4, 5};
  ASSERT_TRUE(c.pipe.write_all(out, in(std::chrono::seconds(5))));
  std::uint8_t got[5] = {};
  // MSG_WAITALL makes recv wait for all five bytes even if they arrive in parts.
  ASSERT_EQ(::recv(c.peer, got, sizeof got, MSG_WAITALL), 5);
  EXPECT_EQ(std::vector<std::uint8_t>(got, got + 5), out);

  // 100 000 bytes: more than one piece for discard, then three bytes read exactly.
  std::string answer(100'000, 'a');
  answer += "xyz";
  ASSERT_EQ(::send(c.peer, answer.data(), answer.size(), 0), static_cast<ssize_t>(answer.size()));
  ASSERT_TRUE(c.pipe.discard(100'000, in(std::chrono::seconds(5))));
  std::uint8_t tail[3] = {};
  ASSERT_TRUE(c.pipe.read_exact(tail, in(std::chrono::seconds(5))));
  EXPECT_EQ(std::string(tail, tail + 3), "xyz");

  ASSERT_EQ(::send(c.peer, "ab", 2, 0), 2);
  c.close_peer();
  std::uint8_t more[4] = {};
  // Only two of the four bytes arrive before the peer closes, so the read ends with the short-read
  // text, not a timeout.
  auto cut = c.pipe.read_exact(more, in(std::chrono::seconds(5)));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error(), "failed to fill whole buffer");
}

TEST(LocalPipe, ASilentPeerEndsTheReadAtTheDeadline) {
  Connected c;
  std::uint8_t header[8] = {};
  // The peer never sends, so the 100 ms deadline, not end of stream, ends both the read and the
  // discard.
  auto read = c.pipe.read_exact(header, in(std::chrono::milliseconds(100)));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), failure_text(Failure::TimedOut));
  auto skipped = c.pipe.discard(10, in(std::chrono::milliseconds(100)));
  ASSERT_FALSE(skipped);
  EXPECT_EQ(skipped.error(), failure_text(Failure::TimedOut));
}

TEST(LocalPipe, WritingToAPeerThatLeftFailsWithoutASignal) {
  Connected c;
  // With the peer closed, the write must return PeerGone instead of the process being stopped by
  // SIGPIPE.
  c.close_peer();
  const std::vector<std::uint8_t> bytes(64, 7);
  auto written = c.pipe.write_all(bytes, in(std::chrono::seconds(5)));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), failure_text(Failure::PeerGone));

  c.pipe.close();
  EXPECT_FALSE(c.pipe.is_open());
  auto closed = c.pipe.write_all(bytes, in(std::chrono::seconds(5)));
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), "Bad file descriptor (os error 9)");
}

TEST(LocalPipe, AWriteThatThePeerNeverTakesEndsAtTheDeadline) {
  Connected c;
  const std::vector<std::uint8_t> bytes(16 * 1024 * 1024, 1);  // far beyond the socket buffers
  // The peer never reads, so once the socket buffers fill, the write waits until the 200 ms
  // deadline.
  auto written = c.pipe.write_all(bytes, in(std::chrono::milliseconds(200)));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), failure_text(Failure::TimedOut));
}

}  // namespace
}  // namespace velmora::platform
