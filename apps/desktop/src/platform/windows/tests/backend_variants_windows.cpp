#include <windows.h>
// After windows.h, which it builds on.
#include <winioctl.h>

#include <cstring>
#include <vector>

#include "platform/tests/backend_variants.h"
#include "platform/windows/windows_text.h"

namespace velmora::platform::testing {

namespace fs = std::filesystem;

namespace {

// Wine's version when the tests run under Wine (its ntdll tells it), for the reasons of cases that
// Wine cannot lay out.
std::string under_wine() {
  using Version = const char* (*)();
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const auto version =
      ntdll == nullptr
          ? nullptr
          : reinterpret_cast<Version>(reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
  return version == nullptr ? std::string() : std::string(" (Wine ") + version() + ")";
}

bool is_reparse_point(const fs::path& at) {
  const DWORD attributes = GetFileAttributesW(at.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// A junction: a folder whose mount-point reparse data names the target by its NT path.
std::optional<std::string> make_junction(const fs::path& target, const fs::path& at) {
  if (CreateDirectoryW(at.c_str(), nullptr) == 0) return windows::last_error_text();
  const windows::OwnedHandle folder(CreateFileW(at.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                                nullptr));
  if (!folder.valid()) return windows::last_error_text();
  const std::wstring print = fs::absolute(target).make_preferred().native();
  const std::wstring substitute = L"\\??\\" + print;
  // Tag, length, two reserved bytes, then the offsets and lengths of both names, then the names,
  // each ended by a NUL.
  const std::size_t names = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
  std::vector<char> data(8 + 8 + names);
  const auto put16 = [&](std::size_t offset, std::size_t value) {
    const auto v = static_cast<USHORT>(value);
    std::memcpy(data.data() + offset, &v, sizeof v);
  };
  const ULONG tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(data.data(), &tag, sizeof tag);
  put16(4, 8 + names);
  put16(8, 0);
  put16(10, substitute.size() * sizeof(wchar_t));
  put16(12, (substitute.size() + 1) * sizeof(wchar_t));
  put16(14, print.size() * sizeof(wchar_t));
  std::memcpy(data.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
  std::memcpy(data.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), print.c_str(),
              (print.size() + 1) * sizeof(wchar_t));
  DWORD returned = 0;
  if (DeviceIoControl(folder.get(), FSCTL_SET_REPARSE_POINT, data.data(), static_cast<DWORD>(data.size()),
                      nullptr, 0, &returned, nullptr) == 0) {
    std::string reason = windows::last_error_text();
    RemoveDirectoryW(at.c_str());
    return "FSCTL_SET_REPARSE_POINT: " + reason + under_wine();
  }
  return std::nullopt;
}

}  // namespace

// Windows resolves a contained path one way: component by component, each opened in the last.
std::vector<std::string> contained_path_resolutions() {
  return {"Walk"};
}

void use_contained_path_resolution(const std::string& /*name*/) {}

// Measured under Wine 8.0: CreateSymbolicLinkW answers success and makes nothing, and
// FSCTL_SET_REPARSE_POINT fails with ERROR_NOT_SUPPORTED, so no link of any kind can be laid out
// there; the answer says so and the cases that need the link are reported as skipped.
std::optional<std::string> make_link(LinkKind kind, const fs::path& target, const fs::path& at) {
  if (kind == LinkKind::Junction) return make_junction(target, at);
  // Windows reads only "\" as a separator in a link's target.
  const fs::path native_target = fs::path(target).make_preferred();
  DWORD flags = kind == LinkKind::ToFolder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
  // Without administrator rights only the developer mode's unprivileged links can be made.
  if (CreateSymbolicLinkW(at.c_str(), native_target.c_str(),
                          flags | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) == 0 &&
      CreateSymbolicLinkW(at.c_str(), native_target.c_str(), flags) == 0) {
    return "CreateSymbolicLinkW: " + windows::last_error_text() + under_wine();
  }
  if (!is_reparse_point(at)) return "CreateSymbolicLinkW answered success and made no link" + under_wine();
  return std::nullopt;
}

}  // namespace velmora::platform::testing
