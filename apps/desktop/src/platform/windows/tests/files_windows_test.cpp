// What the files service does on Windows beyond its contract: devices and pipes refused without
// being read, names that Win32 would read as other names refused inside a game folder, and the
// attributes a rewritten file keeps, and which paths name another computer.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "platform/failure.h"
#include "platform/files.h"
#include "platform/tests/files_fixture.h"
#include "platform/windows/windows_text.h"

namespace velmora::platform::testing {
namespace {

TEST(NetworkPaths, AreTheSharesOfOtherComputersInEveryFormAndNoDriveOfThisOne) {
  struct Case {
    const wchar_t* path;
    bool network;
  };
  const Case cases[] = {
      {L"\\\\server\\share\\game", true},
      {L"//server/share/game", true},
      {L"\\\\server\\share", true},
      {L"\\\\?\\UNC\\server\\share\\game", true},
      {L"\\\\?\\unc\\server\\share", true},
      {L"\\\\.\\UNC\\server\\share", true},
      {L"C:\\Games\\GTA San Andreas", false},
      {L"Z:\\mapped\\game", false},  // a drive the user mapped stays the user's choice
      {L"c:/games/gta", false},
      {L"\\\\?\\C:\\Games\\GTA", false},
      {L"\\\\.\\C:\\Games\\GTA", false},
      {L"relative\\game", false},
      {L"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_network_path(std::filesystem::path(c.path)), c.network) << windows::narrow(c.path);
  }
}

// A pipe of our own that nobody ever writes to, and the console's input: reading either as a file
// would wait forever.
TEST_F(FilesTest, DevicesAndPipesAreRefusedWithoutBeingRead) {
  const std::wstring pipe_name = L"\\\\.\\pipe\\velmora-files-test-" + std::to_wstring(GetCurrentProcessId());
  const windows::OwnedHandle server(CreateNamedPipeW(pipe_name.c_str(), PIPE_ACCESS_DUPLEX,
                                                     PIPE_TYPE_BYTE | PIPE_WAIT, 4, 0, 0, 0, nullptr));
  ASSERT_TRUE(server.valid()) << windows::last_error_text();
  const std::string refused = failure_text(Failure::NotAFile);
  for (const fs::path& device : {fs::path(pipe_name), fs::path(L"CONIN$")}) {
    SCOPED_TRACE(device.string());
    const auto read = read_whole_file(device);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), refused);
    char buffer[16];
    bool called = false;
    const auto pieces = read_file_pieces(device, buffer, [&](std::string_view) { called = true; });
    ASSERT_FALSE(pieces.ok());
    EXPECT_EQ(pieces.error(), failure_error_code(Failure::NotAFile));
    EXPECT_FALSE(called);
    const auto written = write_whole_file(device, "x");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), refused);
  }
}

// Win32 strips trailing dots and spaces and opens a device for a DOS device name in any folder; the
// files service would reach such names on the disk through its own calls, where no other program
// could reach or remove them, so inside a game folder it refuses them and makes nothing.
TEST_F(FilesTest, NamesWin32ReadsAsOtherNamesAreRefusedInsideAFolder) {
  const std::string invalid = failure_text(Failure::InvalidName);
  for (const char* inside :
       {"NUL", "con.txt", "folder/COM1", "LPT9.log", "x.", "x ", "folder/y./z", "CONIN$"}) {
    SCOPED_TRACE(inside);
    const ContainedPath path{scratch_.path(), inside};
    const auto written = write_whole_file(path, "x");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), invalid);
    const auto read = read_whole_file(path);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), invalid);
    EXPECT_FALSE(is_present(path));
    const auto made = create_folders(path);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error(), invalid);
  }
  // Names that only look like them are names like any other.
  for (const char* inside : {"console", "COM10", "nul-file", ".x", "x.y"}) {
    SCOPED_TRACE(inside);
    ASSERT_TRUE(write_whole_file(ContainedPath{scratch_.path(), inside}, "ok").ok());
    EXPECT_EQ(contents(at(inside)), "ok");
  }
}

// A rewritten file keeps the old one's hidden and system flags; a read-only one is not rewritten at
// all and the write fails with the system's text for that.
TEST_F(FilesTest, RewritesKeepAttributesAndLeaveReadOnlyFilesAlone) {
  put("hidden", "old");
  ASSERT_NE(SetFileAttributesW(at("hidden").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), 0);
  ASSERT_TRUE(write_whole_file(ContainedPath{scratch_.path(), "hidden"}, "new").ok());
  EXPECT_EQ(contents(at("hidden")), "new");
  const DWORD kept = GetFileAttributesW(at("hidden").c_str());
  EXPECT_EQ(kept & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
            DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM});

  put("locked", "old");
  ASSERT_NE(SetFileAttributesW(at("locked").c_str(), FILE_ATTRIBUTE_READONLY), 0);
  for (const auto& written : {write_whole_file(at("locked"), "new"),
                              write_whole_file(ContainedPath{scratch_.path(), "locked"}, "new")}) {
    EXPECT_EQ(contents(at("locked")), "old");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error(), windows::error_text(ERROR_ACCESS_DENIED));
  }
  EXPECT_EQ(contents(at("locked")), "old");
  SetFileAttributesW(at("locked").c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
}  // namespace velmora::platform::testing
