// Contract tests of the child process, process list, thread, disk space and local pipe services,
// written against the neutral headers only: every backend runs this same table of cases (the Linux
// build natively, the Windows build under Wine). Where the systems answer differently by design,
// both answers stand next to the case.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "pipe_peer.h"
#include "platform/child_process.h"
#include "platform/disk_space.h"
#include "platform/failure.h"
#include "platform/local_pipe.h"
#include "platform/process_list.h"
#include "platform/thread_with_stack.h"

namespace velmora::platform {
namespace {

// The test child sits beside the test program, whose folder is the working folder of its tests.
std::filesystem::path test_child() {
  return std::filesystem::current_path() / VELMORA_TEST_CHILD_NAME;
}

// A path as the platform's interfaces take it: UTF-8 text.
std::string utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return {text.begin(), text.end()};
}

std::filesystem::path from_utf8(const std::string& text) {
  return std::u8string(text.begin(), text.end());
}

// Whether two paths name one file. Compared in canonical form: MinGW's std::filesystem::equivalent
// (GCC 12) answers false for a folder written with and without its trailing separator.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  return std::filesystem::canonical(a) == std::filesystem::canonical(b);
}

ProcessInvocation child_with(std::vector<std::string> args) {
  return ProcessInvocation{.program = utf8(test_child()), .args = std::move(args)};
}

// The arguments as the child's own start-up code split them, from its "<length>:<bytes>" lines.
std::vector<std::string> read_back(const std::string& out) {
  std::vector<std::string> args;
  std::size_t at = 0;
  while (at < out.size()) {
    const std::size_t colon = out.find(':', at);
    const std::size_t length = std::stoul(out.substr(at, colon - at));
    args.push_back(out.substr(colon + 1, length));
    at = colon + 1 + length + 1;
  }
  return args;
}

TEST(ChildProcessContract, ArgumentsReachTheChildAsGiven) {
  // On Windows the arguments travel as one command line that the child splits again: blanks,
  // quotes and the backslashes before a quote are what that quoting must get right.
  const std::vector<std::vector<std::string>> cases = {
      {"plain"},
      {"with space", "two  spaces", "\ttab"},
      {"quote\"inside", "\"quoted\"", "\""},
      {"trailing backslash\\", "C:\\Program Files\\", "\\\\server\\share"},
      {"backslashes\\\\\"then quote", "a\\\\b", "\\"},
      {"", "empty before and after", ""},
      {"semi;colon", "amp&ersand", "pipe|and>redirect", "%PATH%", "$HOME", "*"},
  };
  for (const auto& args : cases) {
    std::vector<std::string> with_mode{"args"};
    with_mode.insert(with_mode.end(), args.begin(), args.end());
    auto result = run_process(child_with(with_mode));
    ASSERT_TRUE(result) << result.error();
    EXPECT_TRUE(result->status.success());
    EXPECT_EQ(read_back(result->out), args);
  }
}

TEST(ChildProcessContract, CollectsBothStreamsAndTheExitCode) {
  auto result = run_process(child_with({"streams", "3"}));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->out, "out");
  EXPECT_EQ(result->err, "err");
  EXPECT_TRUE(result->status.exited);
  EXPECT_EQ(result->status.code, 3);
  EXPECT_FALSE(result->status.success());

  ProcessInvocation discarded = child_with({"streams", "0"});
  discarded.output = ChildOutput::Discard;
  auto quiet = run_process(discarded);
  ASSERT_TRUE(quiet) << quiet.error();
  EXPECT_TRUE(quiet->status.success());
  EXPECT_EQ(quiet->out, "");
  EXPECT_EQ(quiet->err, "");
}

TEST(ChildProcessContract, InputIsEmptyAndTheWorkingFolderIsApplied) {
  auto input = run_process(child_with({"input"}));
  ASSERT_TRUE(input) << input.error();
  EXPECT_EQ(input->out, "0");

  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  ProcessInvocation in_folder = child_with({"folder"});
  in_folder.working_dir = folder;
  auto result = run_process(in_folder);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(same_file(from_utf8(result->out), folder)) << result->out;
}

TEST(ChildProcessContract, BareNamesAreFoundInTheGivenFoldersOnly) {
  const std::string bare = utf8(std::filesystem::path(VELMORA_TEST_CHILD_NAME).stem());
  ProcessInvocation found{.program = bare,
                          .args = {"args", "x"},
                          .search_folders = std::vector{std::filesystem::path(), test_child().parent_path()}};
  auto result = run_process(found);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(read_back(result->out), std::vector<std::string>{"x"});

  // The empty entry above is not the current folder, and no folder holds the name: not found,
  // in the system's words with its number (2 on both systems: ENOENT, ERROR_FILE_NOT_FOUND).
  ProcessInvocation missing{
      .program = bare, .args = {}, .search_folders = std::vector{std::filesystem::path()}};
  auto failed = run_process(missing);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().ends_with("(os error 2)")) << failed.error();

  auto absent =
      run_process(ProcessInvocation{.program = utf8(test_child().parent_path() / "no-such-program")});
  ASSERT_FALSE(absent);
  EXPECT_TRUE(absent.error().ends_with("(os error 2)")) << absent.error();
}

TEST(ProcessListContract, ListsAStartedChildAndKillsItBeforeReturning) {
  auto child = start_process(child_with({"sleep"}));
  ASSERT_TRUE(child) << child.error();
  const std::uint32_t pid = child->pid();
  const auto processes = list_processes();
  const auto entry = std::find_if(processes.begin(), processes.end(),
                                  [&](const ProcessEntry& process) { return process.pid == pid; });
  ASSERT_NE(entry, processes.end());
  EXPECT_NE(entry->name.find(utf8(std::filesystem::path(VELMORA_TEST_CHILD_NAME).stem())), std::string::npos)
      << entry->name;
  ASSERT_TRUE(entry->executable.has_value());
  EXPECT_TRUE(same_file(from_utf8(*entry->executable), test_child())) << *entry->executable;

  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(kill_process(pid));
  auto ended = child->wait();
  ASSERT_TRUE(ended) << ended.error();
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
  // Linux: ended by SIGKILL (9), not by an exit. Windows: no signals; the kill's exit code, 1.
#ifdef _WIN32
  EXPECT_TRUE(ended->status.exited);
  EXPECT_EQ(ended->status.code, 1);
#else
  EXPECT_FALSE(ended->status.exited);
  EXPECT_EQ(ended->status.code, 9);
#endif
  EXPECT_FALSE(kill_process(pid)) << "a process that has ended cannot be killed again";
}

// Recursion that keeps `depth` frames of 64 KiB each alive on the stack.
std::size_t use_stack(std::size_t depth) {
  volatile char frame[65536];
  frame[0] = static_cast<char>(depth);
  frame[sizeof(frame) - 1] = frame[0];
  if (depth == 0) return static_cast<unsigned char>(frame[sizeof(frame) - 1]);
  return use_stack(depth - 1) + static_cast<unsigned char>(frame[0]);
}

TEST(ThreadWithStackContract, RunsTheJobOnAStackOfTheGivenSizeAndWaits) {
  // 12 MiB of frames: more than the main thread's stack on either system (1 MiB on Windows,
  // 8 MiB on Linux by default), well inside the 32 MiB asked for.
  std::size_t sum = 0;
  std::thread::id ran_on;
  auto ran = run_on_thread_with_stack(32 * 1024 * 1024, "contract", [&] {
    ran_on = std::this_thread::get_id();
    sum = use_stack(192);
  });
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_NE(ran_on, std::this_thread::get_id());
  EXPECT_EQ(sum, 192u * 193u / 2u);
}

TEST(DiskSpaceContract, AnswersForAnExistingFolderAndFailsWithTheSystemText) {
  auto free = user_free_bytes(utf8(std::filesystem::temp_directory_path()));
  ASSERT_TRUE(free) << free.error();
  EXPECT_GT(*free, 0u);

  auto missing = user_free_bytes(utf8(std::filesystem::temp_directory_path() / "no-such-folder" / "below"));
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().find("(os error "), std::string::npos) << missing.error();

  const auto disks = list_disks();
  ASSERT_FALSE(disks.empty());
  EXPECT_TRUE(
      std::any_of(disks.begin(), disks.end(), [](const MountedDisk& disk) { return disk.free_bytes > 0; }));
}

std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

Deadline in(std::chrono::milliseconds time) {
  return std::chrono::steady_clock::now() + time;
}

TEST(LocalPipeContract, WritesAndReadsWithAPeerUntilItHangsUp) {
  testing::PipePeer peer({.read_bytes = 5, .reply = "world!", .hang_up = true});
  auto pipe = LocalPipe::open(peer.address());
  ASSERT_TRUE(pipe) << pipe.error();
  ASSERT_TRUE(pipe->write_all(bytes_of("hello"), in(std::chrono::seconds(10))));
  std::string reply(6, '\0');
  auto read = pipe->read_exact(std::span(reinterpret_cast<std::uint8_t*>(reply.data()), reply.size()),
                               in(std::chrono::seconds(10)));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(reply, "world!");
  EXPECT_EQ(peer.received(), "hello");

  std::uint8_t one = 0;
  auto past_end = pipe->read_exact(std::span(&one, 1), in(std::chrono::seconds(10)));
  ASSERT_FALSE(past_end);
  EXPECT_EQ(past_end.error(), "failed to fill whole buffer");
}

TEST(LocalPipeContract, ASilentPeerEndsTheReadAtItsDeadline) {
  testing::PipePeer peer({.read_bytes = 0, .reply = "", .hang_up = false});
  auto pipe = LocalPipe::open(peer.address());
  ASSERT_TRUE(pipe) << pipe.error();
  const auto before = std::chrono::steady_clock::now();
  std::array<std::uint8_t, 4> out{};
  auto read = pipe->read_exact(out, in(std::chrono::milliseconds(300)));
  const auto took = std::chrono::steady_clock::now() - before;
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), failure_text(Failure::TimedOut));
  EXPECT_GE(took, std::chrono::milliseconds(250));
  EXPECT_LT(took, std::chrono::seconds(5));
}

TEST(LocalPipeContract, WritingToAPeerThatWentAwayFailsAsPeerGone) {
  testing::PipePeer peer({.read_bytes = 0, .reply = "", .hang_up = true});
  auto pipe = LocalPipe::open(peer.address());
  ASSERT_TRUE(pipe) << pipe.error();
  EXPECT_EQ(peer.received(), "");
  // The system may take the first pieces into its buffer before it sees the peer gone.
  const std::string piece(4096, 'x');
  Status<> written = ok_unit;
  for (int attempt = 0; attempt < 1000 && written; ++attempt) {
    written = pipe->write_all(bytes_of(piece), in(std::chrono::seconds(5)));
    if (written) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), failure_text(Failure::PeerGone));
}

TEST(LocalPipeContract, OpeningAnEndpointNobodyServesFailsWithTheSystemText) {
  const std::string address = local_pipe_address(local_pipe_folder(), "velmora-contract-nobody-listens");
  auto pipe = LocalPipe::open(address);
  ASSERT_FALSE(pipe);
  EXPECT_NE(pipe.error().find("(os error "), std::string::npos) << pipe.error();
}

}  // namespace
}  // namespace velmora::platform
