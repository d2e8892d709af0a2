// Contract tests of the private temporary folder and its files, against the neutral header. Who
// else may enter a folder is each system's own matter (a mode on Linux, a DACL on Windows): the
// few lines that set it up or read it are written per system below; every case is the same.
#include "platform/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/failure.h"
#include "support/scratch_folder.h"
#include "support/under_wine.h"
#include "velmora/os_error.h"
#include "velmora/path_text.h"

#ifdef _WIN32
#include <windows.h>
// clang-format off: the ACL functions need the types of <windows.h> first.
#include <aclapi.h>
// clang-format on
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;

// Who besides the user may enter a folder made by a test.
enum class Others { Read, Write };

#ifdef _WIN32
// The user the test runs as.
PSID current_user(BYTE (&buffer)[256]) {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  DWORD length = 0;
  GetTokenInformation(token, TokenUser, buffer, sizeof buffer, &length);
  CloseHandle(token);
  return reinterpret_cast<TOKEN_USER*>(buffer)->User.Sid;
}

// A new folder of the user whose DACL also lets Everyone read and enter, or do everything. Given
// when the folder is made: Wine 8 maps a DACL onto the Unix mode only then (a later change is
// answered with success and ignored).
void make_folder(const fs::path& path, Others others) {
  BYTE user[256];
  const PSID me = current_user(user);
  PSID everyone = nullptr;
  SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
  ASSERT_NE(AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone), 0);
  alignas(DWORD) BYTE acl_bytes[512];
  auto* acl = reinterpret_cast<ACL*>(acl_bytes);
  const DWORD inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  const DWORD rights = others == Others::Write ? FILE_ALL_ACCESS : FILE_GENERIC_READ | FILE_GENERIC_EXECUTE;
  SECURITY_DESCRIPTOR descriptor{};
  const bool made = InitializeAcl(acl, sizeof acl_bytes, ACL_REVISION) != 0 &&
                    AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, FILE_ALL_ACCESS, me) != 0 &&
                    AddAccessAllowedAceEx(acl, ACL_REVISION, inherit, rights, everyone) != 0 &&
                    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) != 0 &&
                    SetSecurityDescriptorOwner(&descriptor, me, FALSE) != 0 &&
                    SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) != 0;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  ASSERT_TRUE(made && CreateDirectoryW(path.c_str(), &attributes) != 0) << GetLastError();
  FreeSid(everyone);
}

// Whether the path is the user's and no one else's entry in its DACL lets them in (the system's
// own accounts aside: Wine names SYSTEM on every file).
bool only_the_owner_may_enter(const fs::path& path) {
  PSID owner = nullptr;
  ACL* dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr, &dacl,
                            nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  BYTE user[256];
  const PSID me = current_user(user);
  bool only_owner = dacl != nullptr && EqualSid(owner, me) != 0;
  for (DWORD index = 0; only_owner && index < dacl->AceCount; ++index) {
    void* entry = nullptr;
    GetAce(dacl, index, &entry);
    if (static_cast<ACE_HEADER*>(entry)->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    const PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart;
    only_owner = EqualSid(sid, me) != 0 || IsWellKnownSid(sid, WinLocalSystemSid) != 0 ||
                 IsWellKnownSid(sid, WinBuiltinAdministratorsSid) != 0;
  }
  LocalFree(descriptor);
  return only_owner;
}

// CreateDirectoryW in a folder that does not exist.
const std::string NO_PARENT_TEXT = os_error_text(ERROR_PATH_NOT_FOUND);
#else
void make_folder(const fs::path& path, Others others) {
  fs::create_directory(path);
  ASSERT_EQ(::chmod(path.c_str(), others == Others::Write ? 0777 : 0755), 0);
}

bool only_the_owner_may_enter(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

const std::string NO_PARENT_TEXT = failure_text(Failure::NotFound);
#endif

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A link at `link` to the folder or file `target`, when the system lets the test make one. On
// Windows that takes developer mode or the privilege; the C++ library of the Windows build (GCC 12)
// makes none, so the system is asked itself, and Wine 8's CreateSymbolicLinkW answers success and
// makes nothing (measured). The cases that need a link are left out where none can be made.
bool make_link(const fs::path& target, const fs::path& link) {
#ifdef _WIN32
  const DWORD kind = fs::is_directory(target) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
  return CreateSymbolicLinkW(link.c_str(), target.c_str(),
                             kind | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0 &&
         GetFileAttributesW(link.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
  std::error_code error;
  if (fs::is_directory(target)) {
    fs::create_directory_symlink(target, link, error);
  } else {
    fs::create_symlink(target, link, error);
  }
  return !error;
#endif
}

class TempFolderContract : public ::testing::Test {
 protected:
  testing::ScratchFolder scratch;
  fs::path system_temp = scratch / "tmp";

  void SetUp() override { fs::create_directory(system_temp); }

  Result<fs::path> resolve(std::optional<fs::path> runtime_folder = std::nullopt) {
    return user_temp_folder(TempFolderSources{std::move(runtime_folder), system_temp});
  }
  // The private folder's own path, learnt by having it made once and removed again.
  fs::path own_folder() {
    auto made = resolve();
    EXPECT_TRUE(made) << made.error();
    fs::remove_all(*made);
    return *made;
  }
  std::string refused(const fs::path& folder) const {
    return "Temporary folder " + path_utf8(folder) + " is not private to this user";
  }
};

TEST_F(TempFolderContract, MakesAFolderOnlyTheUserMayEnterAndAnswersItAgain) {
  auto folder = resolve();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(folder->parent_path(), system_temp);
  EXPECT_EQ(path_utf8(folder->filename()).rfind("velmora-", 0), 0u) << *folder;
  EXPECT_TRUE(only_the_owner_may_enter(*folder));
  std::ofstream(*folder / "earlier.tmp") << "kept";
  auto again = resolve();
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *folder);
  EXPECT_EQ(read_file(*folder / "earlier.tmp"), "kept");
}

TEST_F(TempFolderContract, APrivateRuntimeFolderIsPreferredAnUnfitOneIsPassedOver) {
  // A folder made private by the service itself serves as a private runtime folder.
  auto runtime = user_temp_folder(TempFolderSources{std::nullopt, scratch.path()});
  ASSERT_TRUE(runtime) << runtime.error();
  auto preferred = resolve(*runtime);
  ASSERT_TRUE(preferred) << preferred.error();
  EXPECT_EQ(*preferred, *runtime);
  EXPECT_TRUE(fs::is_empty(system_temp));

  const fs::path shared = scratch / "shared-run";
  make_folder(shared, Others::Read);
  std::vector<std::optional<fs::path>> unfit = {std::nullopt, shared, scratch / "missing-run"};
  if (make_link(*runtime, scratch / "linked-run")) unfit.emplace_back(scratch / "linked-run");
  for (const auto& candidate : unfit) {
    auto folder = resolve(candidate);
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(folder->parent_path(), system_temp);
    EXPECT_TRUE(only_the_owner_may_enter(*folder));
  }
}

TEST_F(TempFolderContract, OurFolderThatOthersMayOnlyReadIsTightenedAndUsed) {
  const fs::path own = own_folder();
  make_folder(own, Others::Read);
  std::ofstream(own / "earlier.tmp") << "left by an earlier run";
  ASSERT_FALSE(only_the_owner_may_enter(own));
  auto again = resolve();
  if (testing::under_wine()) {
    // Wine 8 answers the change of a file's DACL with success and changes nothing: the folder
    // stays open to others and is refused. Windows tightens it like Linux.
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), refused(own));
    return;
  }
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, own);
  EXPECT_TRUE(only_the_owner_may_enter(own));
  EXPECT_EQ(read_file(own / "earlier.tmp"), "left by an earlier run");
}

TEST_F(TempFolderContract, RefusesAFolderOfThatNameThatOthersMayWriteToOrThatIsNoFolder) {
  const fs::path own = own_folder();

  // Others could have written into it: never adopted, left as it is.
  make_folder(own, Others::Write);
  auto open_to_all = resolve();
  ASSERT_FALSE(open_to_all);
  EXPECT_EQ(open_to_all.error(), refused(own));
  EXPECT_FALSE(only_the_owner_may_enter(own));
  fs::remove(own);

  std::ofstream(own) << "file";
  auto planted_file = resolve();
  ASSERT_FALSE(planted_file);
  EXPECT_EQ(planted_file.error(), refused(own));
  fs::remove(own);

  fs::create_directory(scratch / "elsewhere");
  if (make_link(scratch / "elsewhere", own)) {
    auto planted_link = resolve();
    ASSERT_FALSE(planted_link);
    EXPECT_EQ(planted_link.error(), refused(own));
    EXPECT_TRUE(fs::is_empty(scratch / "elsewhere"));
  }
}

TEST_F(TempFolderContract, AMissingSystemTemporaryFolderGivesTheSystemText) {
  auto folder = user_temp_folder(TempFolderSources{std::nullopt, scratch / "no-tmp"});
  ASSERT_FALSE(folder);
  // Linux: "No such file or directory (os error 2)"; Windows: "The system cannot find the path
  // specified. (os error 3)".
  EXPECT_EQ(folder.error(), NO_PARENT_TEXT);
}

class PrivateFileContract : public ::testing::Test {
 protected:
  testing::ScratchFolder scratch;
  fs::path folder;
  fs::path victim = scratch / "victim";

  void SetUp() override {
    auto made = user_temp_folder(TempFolderSources{std::nullopt, scratch.path()});
    ASSERT_TRUE(made) << made.error();
    folder = *made;
    std::ofstream(victim) << "precious";
  }

  std::string create_and_write(std::string_view name, std::string_view content,
                               PrivateFileUse use = PrivateFileUse::Data) {
    auto file = create_private_file(folder, name, use);
    if (!file) return "error: " + file.error();
    EXPECT_EQ(file->path(), folder / path_from_utf8(name));
    EXPECT_TRUE(file->write_all(content));
    EXPECT_TRUE(file->close());
    return read_file(file->path());
  }
};

TEST_F(PrivateFileContract, ReplacesAnEarlierFileOfTheNameAndKeepsItPrivate) {
  EXPECT_EQ(create_and_write("archive", "a much longer first content"), "a much longer first content");
  EXPECT_EQ(create_and_write("archive", "second"), "second");
  EXPECT_TRUE(only_the_owner_may_enter(folder / "archive"));
  EXPECT_EQ(create_and_write("setup.exe", "MZ", PrivateFileUse::Program), "MZ");
  EXPECT_TRUE(only_the_owner_may_enter(folder / "setup.exe"));
  EXPECT_EQ(create_and_write("n\xC3\xA4me", "letters outside ASCII"), "letters outside ASCII");
}

TEST_F(PrivateFileContract, PlantedLinksAreReplacedAndTheirTargetsLeftAlone) {
  fs::create_hard_link(victim, folder / "hard");
  std::vector<std::string> names = {"hard"};
  if (make_link(victim, folder / "soft")) names.emplace_back("soft");
  if (make_link(scratch / "dangling-target", folder / "dangling")) names.emplace_back("dangling");
  for (const auto& name : names) {
    EXPECT_EQ(create_and_write(name, "new"), "new") << name;
    EXPECT_FALSE(fs::is_symlink(folder / name)) << name;
  }
  EXPECT_EQ(read_file(victim), "precious");
  EXPECT_FALSE(fs::exists(scratch / "dangling-target"));
}

TEST_F(PrivateFileContract, Refusals) {
  const fs::path shared = scratch / "shared";
  make_folder(shared, Others::Write);
  fs::create_directory(folder / "taken");
  const struct {
    fs::path folder;
    std::string name;
    std::string text;
  } cases[] = {
      {shared, "archive", "Temporary folder " + path_utf8(shared) + " is not private to this user"},
      {folder, "a/b", failure_text(Failure::InvalidName)},
      {folder, "..", failure_text(Failure::InvalidName)},
      {folder, "", failure_text(Failure::InvalidName)},
      {folder, "taken", failure_text(Failure::IsAFolder)},
      {scratch / "missing", "archive", failure_text(Failure::NotFound)},
  };
  for (const auto& c : cases) {
    auto file = create_private_file(c.folder, c.name);
    ASSERT_FALSE(file) << c.name;
    EXPECT_EQ(file.error(), c.text) << c.name;
  }
  EXPECT_TRUE(fs::is_empty(shared));
  EXPECT_TRUE(fs::is_directory(folder / "taken"));
}

}  // namespace
}  // namespace velmora::platform
