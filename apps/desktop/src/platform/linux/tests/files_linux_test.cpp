// What the files service does on Linux beyond its contract: permissions and inodes, the file
// size limit, FIFOs and devices, and that no path names another computer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>

#include "platform/failure.h"
#include "platform/files.h"
#include "platform/linux/descriptor.h"
#include "platform/tests/files_fixture.h"

namespace velmora::platform::testing {
namespace {

// Two slashes or backslashes begin a name of this computer's own tree here.
TEST(NetworkPaths, AreNeverPathsOfLinux) {
  for (const char* path : {"//server/share/game", "\\\\server\\share\\game", "/home/player/GTA", "game"}) {
    EXPECT_FALSE(is_network_path(path)) << path;
  }
}

TEST_F(FilesTest, WriteReplacesTheFileWholeAndKeepsItsPermissions) {
  put("target", "a longer earlier content");
  ASSERT_EQ(::chmod(at("target").c_str(), 0640), 0);
  struct stat before {};
  ASSERT_EQ(::stat(at("target").c_str(), &before), 0);
  ASSERT_TRUE(write_whole_file(at("target"), "new").ok());
  struct stat after {};
  ASSERT_EQ(::stat(at("target").c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino) << "a new file renamed into place";
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(contents(at("target")), "new");
}

TEST_F(FilesTest, WriteThatFailsHalfWayLeavesTheOldFileWhole) {
  // The file size limit makes the system stop the write part of the way through.
  const std::string old(4096, 'o');
  put("target", old);
  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto saved_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 1000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto plain = write_whole_file(at("target"), std::string(100'000, 'n'));
  const auto contained =
      write_whole_file(ContainedPath{scratch_.path(), "target"}, std::string(100'000, 'n'));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, saved_handler);

  for (const auto* written : {&plain, &contained}) {
    ASSERT_FALSE(written->ok());
    EXPECT_EQ(written->error(), "File too large (os error 27)");
  }
  EXPECT_EQ(contents(at("target")), old);
  const auto entries = std::distance(fs::directory_iterator(scratch_.path()), fs::directory_iterator());
  EXPECT_EQ(entries, 7) << "the partial new file is gone";
}

TEST_F(FilesTest, SpecialFilesAreRefusedWithoutWaiting) {
  // Nobody ever opens the other end of the FIFO: opening it as a file would wait forever.
  ASSERT_EQ(::mkfifo(at("fifo").c_str(), 0644), 0);
  const ContainedPath inside{scratch_.path(), "fifo"};
  const std::string refused = failure_text(Failure::NotAFile);
  for (const auto& read :
       {read_whole_file(at("fifo")), read_whole_file(inside), read_whole_file("/dev/null")}) {
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), refused);
  }
  for (const auto& written : {write_whole_file(at("fifo"), "x"), write_whole_file(inside, "x")}) {
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), refused);
  }
  char buffer[16];
  const auto pieces = read_file_pieces(inside, buffer, [](std::string_view) {});
  ASSERT_FALSE(pieces.ok());
  EXPECT_EQ(pieces.error(), std::errc::no_such_device_or_address);
  // It is there all the same, and still a FIFO.
  EXPECT_TRUE(is_present(inside));
  struct stat info {};
  ASSERT_EQ(::lstat(at("fifo").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

// A file read to the end its size announced: the size told is only where to stop asking. A file
// that grew or shrank since is read whole; with the size right, no further read is made (a pipe
// with its writer still open stands for such a file: a further read would find nothing yet).
TEST_F(FilesTest, ReadToEndStopsAtTheToldSizeOnlyWhenItIsTheEnd) {
  put("file", "0123456789");
  struct Case {
    std::uint64_t size_told;
    std::size_t buffer_size;
  };
  for (const Case c : {Case{10, 16}, Case{4, 16}, Case{20, 16}, Case{0, 16}, Case{10, 3}, Case{4, 4}}) {
    SCOPED_TRACE(::testing::Message() << "told " << c.size_told << ", buffer " << c.buffer_size);
    const detail::Descriptor fd(::open(at("file").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(fd.get(), 0);
    std::string content;
    char buffer[16];
    EXPECT_EQ(detail::read_to_end(
                  fd.get(), std::span<char>(buffer, c.buffer_size),
                  [&](std::string_view piece) { content += piece; }, c.size_told),
              0);
    EXPECT_EQ(content, "0123456789");
  }
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_NONBLOCK | O_CLOEXEC), 0);
  const detail::Descriptor reader(ends[0]);
  const detail::Descriptor writer(ends[1]);
  ASSERT_EQ(::write(writer.get(), "0123456789", 10), 10);
  std::string content;
  char buffer[16];
  EXPECT_EQ(detail::read_to_end(
                reader.get(), buffer, [&](std::string_view piece) { content += piece; }, 10),
            0);
  EXPECT_EQ(content, "0123456789");
  ASSERT_EQ(::write(writer.get(), "0123456789", 10), 10);
  EXPECT_EQ(detail::read_to_end(
                reader.get(), buffer, [](std::string_view) {}, 20),
            EAGAIN)
      << "short of the told size: read on";
}

// A FIFO inside the game folder: a view answers for it as the single-path operations do, setting
// its time is refused as a write would be, and a listing shows it as neither file nor folder.
TEST_P(ContainedFilesTest, FifosInsideAreRefusedAndListedAsOther) {
  ASSERT_EQ(::mkfifo(at("game/real/fifo").c_str(), 0644), 0);
  ContainedView view(at("game"));
  const auto expected = query_metadata(in_game("real/fifo"));
  const auto seen = view.query_metadata("real/fifo");
  ASSERT_TRUE(expected.has_value());
  ASSERT_TRUE(seen.has_value());
  EXPECT_EQ(seen->is_directory, expected->is_directory);
  EXPECT_TRUE(view.is_present("real/fifo"));
  char buffer[4];
  const auto single = read_file_pieces(in_game("real/fifo"), buffer, [](std::string_view) {});
  const auto viewed = view.read_file_pieces("real/fifo", buffer, [](std::string_view) {});
  ASSERT_FALSE(single.ok());
  ASSERT_FALSE(viewed.ok());
  EXPECT_EQ(viewed.error(), single.error());
  EXPECT_EQ(single.error(), std::errc::no_such_device_or_address);

  const auto touched = touch_file(in_game("real/fifo"));
  ASSERT_FALSE(touched.ok());
  EXPECT_EQ(touched.error(), failure_text(Failure::NotAFile));

  auto listed = list_folder(in_game("alias"));
  ASSERT_TRUE(listed.ok()) << listed.error();
  const auto entry =
      std::find_if(listed->begin(), listed->end(), [](const FolderEntry& e) { return e.name == "fifo"; });
  ASSERT_NE(entry, listed->end());
  EXPECT_EQ(entry->kind, FolderEntry::Kind::Other);
  EXPECT_FALSE(entry->link_to_folder);
}

INSTANTIATE_TEST_SUITE_P(Resolution, ContainedFilesTest, ::testing::ValuesIn(contained_path_resolutions()),
                         [](const ::testing::TestParamInfo<std::string>& param) { return param.param; });

}  // namespace
}  // namespace velmora::platform::testing
