// The private temporary folder on Windows: "velmora-<user SID>" under the folder that the system's
// temporary-folder lookup names, owned by the user, its DACL protected and granting the user alone.
// Fixed-name files are created relative to the checked folder's handle (the native API's
// RootDirectory), so a folder swapped after the check cannot redirect them.
#include <windows.h>
// clang-format off: the native API's header needs the types of <windows.h> first.
#include <aclapi.h>
#include <sddl.h>
#include <winternl.h>
// clang-format on

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/failure.h"
#include "platform/temp_folder.h"
#include "platform/windows/windows_text.h"
#include "velmora/path_text.h"

namespace velmora::platform {

namespace {

using windows::OwnedHandle;

// NTSTATUS values the file creation tells apart (ntstatus.h clashes with <windows.h>).
constexpr NTSTATUS STATUS_OBJECT_NAME_NOT_FOUND_CODE = static_cast<NTSTATUS>(0xC0000034L);
// The deletion with POSIX semantics (Windows 10 1607 on); MinGW-w64 names it only for builds
// that require that version.
constexpr auto FILE_DISPOSITION_INFO_EX_CLASS = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);

std::string refused_text(const std::filesystem::path& folder) {
  return "Temporary folder " + path_utf8(folder) + " is not private to this user";
}

std::string status_text(NTSTATUS status) {
  return windows::error_text(RtlNtStatusToDosError(status));
}

// The SID the process runs as (its token's user), kept for the process.
Result<const std::vector<BYTE>*> user_sid() {
  static const std::vector<BYTE> sid = [] {
    std::vector<BYTE> bytes;
    HANDLE token = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token) == 0) return bytes;
    const OwnedHandle owned(token);
    DWORD length = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &length);
    std::vector<BYTE> user(length);
    if (length == 0 || GetTokenInformation(token, TokenUser, user.data(), length, &length) == 0) return bytes;
    const PSID found = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
    const auto* first = static_cast<const BYTE*>(found);
    bytes.assign(first, first + GetLengthSid(found));
    return bytes;
  }();
  if (sid.empty()) return make_error(windows::error_text(ERROR_NO_TOKEN));
  return &sid;
}

PSID as_sid(const std::vector<BYTE>& bytes) {
  return const_cast<BYTE*>(bytes.data());
}

// A security descriptor whose owner is the user and whose protected DACL grants `rights` to the
// user alone, inherited by what is made inside when `inherit` is set.
class OwnerOnly {
 public:
  OwnerOnly(const std::vector<BYTE>& sid, ACCESS_MASK rights, bool inherit) {
    const DWORD sid_length = GetLengthSid(as_sid(sid));
    acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + sid_length);
    auto* acl = reinterpret_cast<ACL*>(acl_.data());
    const DWORD flags = inherit ? OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE : 0;
    ok_ = InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) != 0 &&
          AddAccessAllowedAceEx(acl, ACL_REVISION, flags, rights, as_sid(sid)) != 0 &&
          InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) != 0 &&
          SetSecurityDescriptorOwner(&descriptor_, as_sid(sid), FALSE) != 0 &&
          SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) != 0 &&
          SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED) != 0;
  }
  OwnerOnly(const OwnerOnly&) = delete;
  OwnerOnly& operator=(const OwnerOnly&) = delete;

  [[nodiscard]] bool ok() const { return ok_; }
  [[nodiscard]] ACL* acl() { return reinterpret_cast<ACL*>(acl_.data()); }
  [[nodiscard]] SECURITY_DESCRIPTOR* descriptor() { return &descriptor_; }

 private:
  std::vector<BYTE> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  bool ok_ = false;
};

// What lets someone else put something into a folder, or replace the folder itself.
constexpr ACCESS_MASK OTHERS_WRITE = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | DELETE |
                                     WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL | MAXIMUM_ALLOWED;

// Accounts that may do anything on the machine anyway (as root may on Linux): their entries neither
// make a folder unfit nor need tightening away (Wine names SYSTEM on every file).
bool is_machine_account(PSID sid) {
  return IsWellKnownSid(sid, WinLocalSystemSid) != 0 || IsWellKnownSid(sid, WinBuiltinAdministratorsSid) != 0;
}

// The attributes of an open file. Asked as the whole handle information: Wine 8 answers the
// attribute-and-tag query with zeros.
bool attributes_of(HANDLE handle, DWORD& attributes) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileInformationByHandle(handle, &information) == 0) return false;
  attributes = information.dwFileAttributes;
  return true;
}

enum class Privacy { Private, CanBeMadePrivate, OpenToOthers };

// Judges a folder by its owner and DACL. Entries that deny are never a risk; an entry of a kind
// not known here counts as letting others write.
Privacy judge(PSID owner, const ACL* dacl, PSID user) {
  if (owner == nullptr || EqualSid(owner, user) == 0 || dacl == nullptr) return Privacy::OpenToOthers;
  Privacy privacy = Privacy::Private;
  for (DWORD index = 0; index < dacl->AceCount; ++index) {
    void* entry = nullptr;
    if (GetAce(const_cast<ACL*>(dacl), index, &entry) == 0) return Privacy::OpenToOthers;
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) return Privacy::OpenToOthers;
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    if (EqualSid(sid, user) != 0 || is_machine_account(sid)) continue;
    // An entry only for what is made inside lets nobody into the folder itself.
    const bool applies_here = (header->AceFlags & INHERIT_ONLY_ACE) == 0;
    if (applies_here && (allowed->Mask & OTHERS_WRITE) != 0) return Privacy::OpenToOthers;
    privacy = Privacy::CanBeMadePrivate;
  }
  return privacy;
}

// Opens the folder itself (a reparse point at its place is not followed) and checks that it is a
// folder of this user that nobody else may enter; with `heal`, one that can be made private is
// made so. Answers the open handle.
Result<OwnedHandle> open_private_folder(const std::filesystem::path& folder, bool heal = false) {
  auto user = user_sid();
  if (!user) return make_error(std::move(user).error());
  const PSID me = as_sid(**user);
  // Wine opens the target of a link even when asked not to, but names the link a reparse point
  // by its path: both are asked.
  const DWORD by_path = GetFileAttributesW(folder.c_str());
  if (by_path != INVALID_FILE_ATTRIBUTES && (by_path & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return make_error(refused_text(folder));
  const DWORD access =
      READ_CONTROL | FILE_LIST_DIRECTORY | FILE_TRAVERSE | SYNCHRONIZE | (heal ? WRITE_DAC : 0);
  OwnedHandle handle(
      CreateFileW(folder.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle.valid()) {
    const DWORD code = GetLastError();
    // The owner may always change the DACL: a folder that refuses it is someone else's.
    if (code == ERROR_ACCESS_DENIED) return make_error(refused_text(folder));
    return make_error(windows::error_text(code));
  }
  DWORD attributes = 0;
  if (!attributes_of(handle.get(), attributes)) return make_error(windows::last_error_text());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
    return make_error(refused_text(folder));

  const auto privacy = [&]() -> Result<Privacy> {
    PSID owner = nullptr;
    ACL* dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD code =
        GetSecurityInfo(handle.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                        &owner, nullptr, &dacl, nullptr, &descriptor);
    if (code != ERROR_SUCCESS) return make_error(windows::error_text(code));
    const Privacy judged = judge(owner, dacl, me);
    LocalFree(descriptor);
    return judged;
  };
  auto judged = privacy();
  if (!judged) return make_error(std::move(judged).error());
  if (*judged == Privacy::CanBeMadePrivate && heal) {
    OwnerOnly wanted(**user, FILE_ALL_ACCESS, true);
    if (!wanted.ok()) return make_error(windows::last_error_text());
    const DWORD code = SetSecurityInfo(handle.get(), SE_FILE_OBJECT,
                                       DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                       nullptr, nullptr, wanted.acl(), nullptr);
    if (code != ERROR_SUCCESS) return make_error(windows::error_text(code));
    judged = privacy();
    if (!judged) return make_error(std::move(judged).error());
  }
  if (*judged != Privacy::Private) return make_error(refused_text(folder));
  return handle;
}

std::string sid_text(const std::vector<BYTE>& sid) {
  wchar_t* text = nullptr;
  if (ConvertSidToStringSidW(as_sid(sid), &text) == 0) return {};
  std::string out = windows::narrow(text);
  LocalFree(text);
  return out;
}

// An object of the native API named relative to an open folder.
struct RelativeName {
  RelativeName(HANDLE folder, const std::wstring& name, SECURITY_DESCRIPTOR* descriptor = nullptr)
      : text{static_cast<USHORT>(name.size() * sizeof(wchar_t)),
             static_cast<USHORT>(name.size() * sizeof(wchar_t)), const_cast<wchar_t*>(name.c_str())} {
    InitializeObjectAttributes(&attributes, &text, OBJ_CASE_INSENSITIVE, folder, descriptor);
  }
  RelativeName(const RelativeName&) = delete;
  RelativeName& operator=(const RelativeName&) = delete;

  UNICODE_STRING text;
  OBJECT_ATTRIBUTES attributes{};
};

// Removes the entry `name` of the open folder unless it is a real folder; a reparse point goes
// away itself, whatever it points to.
Status<std::string> remove_entry(HANDLE folder, const std::wstring& name) {
  RelativeName relative(folder, name);
  IO_STATUS_BLOCK io{};
  HANDLE raw = nullptr;
  const NTSTATUS opened = NtOpenFile(&raw, DELETE | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &relative.attributes,
                                     &io, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT);
  if (opened == STATUS_OBJECT_NAME_NOT_FOUND_CODE) return ok_unit;
  if (opened < 0) return make_error(status_text(opened));
  const OwnedHandle entry(raw);
  DWORD attributes = 0;
  if (!attributes_of(entry.get(), attributes)) return make_error(windows::last_error_text());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    return make_error(failure_text(Failure::IsAFolder));
  // The name goes at once (POSIX semantics) even while someone still has the file open; systems
  // without them mark it for deletion when the last handle closes.
  FILE_DISPOSITION_INFO_EX at_once{FILE_DISPOSITION_FLAG_DELETE | FILE_DISPOSITION_FLAG_POSIX_SEMANTICS |
                                   FILE_DISPOSITION_FLAG_IGNORE_READONLY_ATTRIBUTE};
  if (SetFileInformationByHandle(entry.get(), FILE_DISPOSITION_INFO_EX_CLASS, &at_once, sizeof at_once) != 0)
    return ok_unit;
  FILE_DISPOSITION_INFO on_close{TRUE};
  if (SetFileInformationByHandle(entry.get(), FileDispositionInfo, &on_close, sizeof on_close) == 0)
    return make_error(windows::last_error_text());
  return ok_unit;
}

bool is_plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

}  // namespace

TempFolderSources TempFolderSources::from_environment() {
  TempFolderSources sources;
  wchar_t buffer[MAX_PATH + 1] = {};
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  sources.system_temp = length > 0 && length <= MAX_PATH ? std::filesystem::path(buffer)
                                                         : std::filesystem::path(L"C:\\Windows\\Temp");
  return sources;
}

Result<std::filesystem::path> user_temp_folder(const TempFolderSources& sources) {
  if (sources.runtime_folder) {
    if (auto handle = open_private_folder(*sources.runtime_folder); handle) return *sources.runtime_folder;
  }
  auto user = user_sid();
  if (!user) return make_error(std::move(user).error());
  const std::filesystem::path folder = sources.system_temp / windows::widen("velmora-" + sid_text(**user));
  OwnerOnly security(**user, FILE_ALL_ACCESS, true);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, security.descriptor(), FALSE};
  if (!security.ok()) return make_error(windows::last_error_text());
  if (CreateDirectoryW(folder.c_str(), &attributes) == 0 && GetLastError() != ERROR_ALREADY_EXISTS)
    return make_error(windows::last_error_text());
  auto handle = open_private_folder(folder, true);
  if (!handle) return make_error(std::move(handle).error());
  return folder;
}

Result<std::filesystem::path> user_temp_folder() {
  return user_temp_folder(TempFolderSources::from_environment());
}

PrivateFile::PrivateFile(PrivateFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

PrivateFile& PrivateFile::operator=(PrivateFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

PrivateFile::~PrivateFile() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

Status<std::string> PrivateFile::write_all(std::string_view bytes) {
  if (handle_ == -1) return make_error(windows::error_text(ERROR_INVALID_HANDLE));
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30U));
    DWORD written = 0;
    if (WriteFile(reinterpret_cast<HANDLE>(handle_), bytes.data(), chunk, &written, nullptr) == 0)
      return make_error(windows::last_error_text());
    bytes.remove_prefix(written);
  }
  return ok_unit;
}

Status<std::string> PrivateFile::close() {
  if (handle_ == -1) return ok_unit;
  if (CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, -1))) == 0)
    return make_error(windows::last_error_text());
  return ok_unit;
}

Result<PrivateFile> create_private_file(const std::filesystem::path& folder, std::string_view name,
                                        PrivateFileUse use) {
  if (!is_plain_name(name)) return make_error(failure_text(Failure::InvalidName));
  auto user = user_sid();
  if (!user) return make_error(std::move(user).error());
  auto checked = open_private_folder(folder);
  if (!checked) return make_error(std::move(checked).error());
  const std::wstring wide_name = windows::widen(name);

  // Remove first: a reparse point planted at the name goes away without its target being touched,
  // and the exclusive create below can then never open anything that was already there.
  if (auto removed = remove_entry(checked->get(), wide_name); !removed)
    return make_error(std::move(removed).error());

  const ACCESS_MASK rights =
      use == PrivateFileUse::Program ? FILE_ALL_ACCESS : FILE_ALL_ACCESS & ~FILE_EXECUTE;
  OwnerOnly security(**user, rights, false);
  if (!security.ok()) return make_error(windows::last_error_text());
  RelativeName relative(checked->get(), wide_name, security.descriptor());
  IO_STATUS_BLOCK io{};
  HANDLE raw = nullptr;
  const NTSTATUS created = NtCreateFile(
      &raw, FILE_GENERIC_WRITE | SYNCHRONIZE, &relative.attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
      FILE_SHARE_READ | FILE_SHARE_DELETE, FILE_CREATE,
      FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  if (created < 0) return make_error(status_text(created));
  return PrivateFile(reinterpret_cast<std::intptr_t>(raw), folder / wide_name);
}

}  // namespace velmora::platform
