/*
 * Exercises `run_process` and `start_process` on Linux, mostly through small /bin/sh scripts built
 * by `shell`. The tests check what the child sees: its arguments, input, working folder and
 * inherited descriptors. They also check what the launcher gets back: both output streams, the
 * exit code or ending signal, and the system's text for each way a start can fail. The last tests
 * use `start_process` to check the pid, a repeated `wait`, and reaping after the handle is
 * dropped.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "platform/child_process.h"
#include "support/scratch_folder.h"
#include "support/standard_input.h"

namespace velmora::platform {
namespace {

ProcessInvocation shell(std::string script, std::vector<std::string> extra = {}) {
  ProcessInvocation invocation;
  invocation.program = "/bin/sh";
  // With sh -c, the word after the script becomes $0, so "sh" fills that slot and any extra
  // arguments become $1, $2 and so on.
  invocation.args = {"-c", std::move(script), "sh"};
  for (auto& arg : extra) invocation.args.push_back(std::move(arg));
  return invocation;
}

TEST(ChildProcess, CollectsBothStreamsAndTheExitCode) {
  auto result = run_process(shell("printf out; printf err >&2; exit 3"));
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->status.exited);
  EXPECT_EQ(result->status.code, 3);
  EXPECT_FALSE(result->status.success());
  EXPECT_EQ(result->out, "out");
  EXPECT_EQ(result->err, "err");
}

TEST(ChildProcess, ArgumentsReachTheProgramVerbatimWithoutAShell) {
  // Each argument holds something a shell would split, expand or treat as quoting; the empty one
  // checks that an empty argument survives.
  const std::vector<std::string> args = {"a b", "$HOME", ";ls", "'\"", "", "*"};
  ProcessInvocation invocation;
  invocation.program = "printf";
  invocation.args = {"[%s]"};
  invocation.args.insert(invocation.args.end(), args.begin(), args.end());
  auto result = run_process(invocation);
  ASSERT_TRUE(result) << result.error();
  // printf reuses its format for every remaining argument, so each one shows up bracketed exactly
  // as given, the empty one as "[]".
  EXPECT_EQ(result->out, "[a b][$HOME][;ls]['\"][][*]");
}

TEST(ChildProcess, InputIsEmptyAndWorkingFolderIsApplied) {
  testing::ScratchFolder folder;
  // cat finishing at once with no output shows the default input is empty; pwd then shows the
  // folder the child ran in.
  auto invocation = shell("cat; pwd");
  invocation.working_dir = folder.path();
  auto result = run_process(invocation);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->status.success());
  // Compared with the canonical path, since the scratch path may pass through symbolic links that
  // pwd resolves.
  EXPECT_EQ(result->out, std::filesystem::canonical(folder.path()).string() + "\n");
}

TEST(ChildProcess, InputIsTheLaunchersWhenAsked) {
  testing::ScratchFolder folder;
  std::ofstream(folder / "input.txt") << "from the launcher";
  auto inherited = shell("cat");
  inherited.input = ChildInput::Inherit;
  // Both runs happen while this object lives, so only the Inherit setting explains the difference
  // between their outputs.
  const testing::StandardInputFrom input(folder / "input.txt");
  auto shared = run_process(inherited);
  auto empty = run_process(shell("cat"));
  ASSERT_TRUE(shared) << shared.error();
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_EQ(shared->out, "from the launcher");
  EXPECT_EQ(empty->out, "");
}

TEST(ChildProcess, LargeOutputOnBothStreamsDoesNotDeadlock) {
  // Megabytes on both streams far exceed a pipe's buffer; a launcher that drained one stream to
  // its end before the other would block the child forever.
  auto result = run_process(shell("head -c 3000000 /dev/zero; head -c 2000000 /dev/zero >&2"));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->out.size(), 3000000u);
  EXPECT_EQ(result->err.size(), 2000000u);
}

TEST(ChildProcess, DiscardedOutputIsNotReturned) {
  auto invocation = shell("head -c 1000000 /dev/zero; echo gone >&2");
  invocation.output = ChildOutput::Discard;
  auto result = run_process(invocation);
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result->status.success());
  EXPECT_TRUE(result->out.empty());
  EXPECT_TRUE(result->err.empty());
}

TEST(ChildProcess, ReportsTheSignalThatEndedIt) {
  // $$ is the shell itself, so the child ends by SIGTERM, and `code` then holds the signal number
  // rather than an exit code.
  auto result = run_process(shell("kill -TERM $$"));
  ASSERT_TRUE(result) << result.error();
  EXPECT_FALSE(result->status.exited);
  EXPECT_EQ(result->status.code, SIGTERM);
}

TEST(ChildProcess, StartFailuresGiveTheSystemText) {
  testing::ScratchFolder folder;
  const auto plain_file = folder / "not-executable";
  // The file starts like a script but is created without any execute bit.
  std::ofstream(plain_file) << "#!/bin/sh\n";

  struct Case {
    const char* what;
    ProcessInvocation invocation;
    const char* text;
  };
  ProcessInvocation missing_name;
  missing_name.program = "tar";
  // The only search folder does not exist, so the bare name cannot be found anywhere.
  missing_name.search_folders = {{folder / "empty"}};
  ProcessInvocation missing_path;
  missing_path.program = (folder / "nothing").string();
  ProcessInvocation not_executable;
  not_executable.program = plain_file.string();
  ProcessInvocation not_executable_by_name;
  not_executable_by_name.program = "not-executable";
  not_executable_by_name.search_folders = {{folder.path()}};
  ProcessInvocation bad_folder = shell("true");
  bad_folder.working_dir = folder / "no-such-folder";
  // Left default, so the program name is empty.
  ProcessInvocation empty_name;
  // Names and arguments holding a NUL would reach the system cut short there.
  ProcessInvocation nul_program;
  // 11 bytes: "/bin/true", a NUL, then "x".
  nul_program.program = std::string("/bin/true\0x", 11);
  ProcessInvocation nul_argument = shell("true", {std::string("a\0b", 3)});
  ProcessInvocation nul_folder = shell("true");
  // 6 bytes: "/tmp", a NUL, then "x".
  nul_folder.working_dir = std::filesystem::path(std::string("/tmp\0x", 6));

  const Case cases[] = {
      {"bare name not on the search path", missing_name, "No such file or directory (os error 2)"},
      {"path that does not exist", missing_path, "No such file or directory (os error 2)"},
      {"file without execute permission", not_executable, "Permission denied (os error 13)"},
      {"found by name but not executable", not_executable_by_name, "Permission denied (os error 13)"},
      {"working folder missing", bad_folder, "No such file or directory (os error 2)"},
      {"empty program name", empty_name, "No such file or directory (os error 2)"},
      {"program name holding a NUL", nul_program, "Invalid argument (os error 22)"},
      {"argument holding a NUL", nul_argument, "Invalid argument (os error 22)"},
      {"working folder holding a NUL", nul_folder, "Invalid argument (os error 22)"},
  };
  for (const auto& c : cases) {
    auto result = run_process(c.invocation);
    ASSERT_FALSE(result) << c.what;
    EXPECT_EQ(result.error(), c.text) << c.what;
  }
}

TEST(ChildProcess, SearchPathFindsTheProgramInTheGivenFolders) {
  testing::ScratchFolder folder;
  const auto tool = folder / "tool";
  std::ofstream(tool) << "#!/bin/sh\necho found \"$@\"\n";
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  ProcessInvocation invocation;
  invocation.program = "tool";
  invocation.args = {"x"};
  // A missing folder and an empty entry come first; the program is found only in the third folder.
  invocation.search_folders = {{folder / "missing", "", folder.path()}};
  auto result = run_process(invocation);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->out, "found x\n");
}

TEST(ChildProcess, DescriptorsOfTheLauncherAreNotInherited) {
  // Descriptors 0 to 2 are the standard streams, so a freshly opened one is at least 3.
  const int leaked = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  ASSERT_GE(leaked, 3);
  // $$ is the child's own pid, so test -e looks in the child's descriptor table and exits 1 when
  // the number is absent there.
  auto result = run_process(shell("test -e /proc/$$/fd/" + std::to_string(leaked)));
  ::close(leaked);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->status.code, 1) << "descriptor " << leaked << " reached the child";
}

TEST(ChildProcess, StartAnswersThePidAndWaitGivesTheExit) {
  auto child = start_process(shell("echo $$; exit 7"));
  ASSERT_TRUE(child) << child.error();
  EXPECT_GT(child->pid(), 0);
  auto first = child->wait();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->status.code, 7);
  // The shell echoes its own pid, which shows that `pid()` names the process that actually ran.
  EXPECT_EQ(first->out, std::to_string(child->pid()) + "\n");
  // A second `wait` on an ended child still answers the same exit code.
  auto again = child->wait();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->status.code, 7);
}

// A child whose handle is dropped before it ends must still be reaped: kill(pid, 0) keeps working
// on a zombie, so ESRCH shows that the child is truly gone.
TEST(ChildProcess, DroppedHandleLeavesNoZombie) {
  pid_t pid = 0;
  {
    auto child = start_process(shell("sleep 0.2"));
    ASSERT_TRUE(child) << child.error();
    pid = static_cast<pid_t>(child->pid());
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls every 20 ms for up to 10 s; the child ends after about 0.2 s, so only an unreaped zombie
  // keeps kill succeeding.
  while (::kill(pid, 0) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(::kill(pid, 0), 0);
  EXPECT_EQ(errno, ESRCH);
}

}  // namespace
}  // namespace velmora::platform
