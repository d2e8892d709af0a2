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

using Spawn = LONG(__cdecl*)(char* const*, int);
using UnixName = char* (*)(const wchar_t*);

// Wine's own ways to a Unix program and to a file's Unix name; none when not under Wine.
Spawn wine_spawn() {
  return reinterpret_cast<Spawn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "__wine_unix_spawnvp")));
}

std::string wine_unix_name(const fs::path& path) {
  const auto unix_name = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (unix_name == nullptr) return {};
  char* name = unix_name(fs::absolute(path).c_str());
  std::string text = name == nullptr ? std::string() : name;
  HeapFree(GetProcessHeap(), 0, name);
  return text;
}

// Runs the Unix program `argv[0]` under Wine and waits for it: true when it ran and succeeded.
bool run_unix(std::vector<std::string> args) {
  const Spawn spawn = wine_spawn();
  if (spawn == nullptr) return false;
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return spawn(argv.data(), 1) == 0;
}

// Under Wine the links are Unix symbolic links, made by the Unix `ln`: Wine itself makes none
// (measured, Wine 8.0: CreateSymbolicLinkW answers success and makes nothing, FSCTL_SET_REPARSE_POINT
// fails with ERROR_NOT_SUPPORTED), while a game folder on a Unix disk may hold such links, which
// Wine follows without telling. Nothing when not under Wine.
std::optional<std::optional<std::string>> make_unix_link(const fs::path& target, const fs::path& at) {
  if (wine_spawn() == nullptr) return std::nullopt;
  const std::string link_target = target.is_absolute() ? wine_unix_name(target) : target.generic_string();
  const std::string link = wine_unix_name(at);
  if (link_target.empty() || link.empty() || !run_unix({"/bin/ln", "-s", link_target, link}))
    return std::optional<std::string>("ln -s failed" + under_wine());
  return std::optional<std::string>();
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

// A symbolic link or a junction as Windows makes them; under Wine a Unix symbolic link (above).
std::optional<std::string> make_link(LinkKind kind, const fs::path& target, const fs::path& at) {
  if (auto made = make_unix_link(target, at)) return *made;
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

// Under Wine the Unix `rm`: Wine's own removal of a Unix link removes what it leads to (Wine 8).
void remove_link(const fs::path& at) {
  if (wine_spawn() != nullptr) {
    run_unix({"/bin/rm", "-f", wine_unix_name(at)});
    return;
  }
  if (RemoveDirectoryW(at.c_str()) == 0) DeleteFileW(at.c_str());
}

// Under Wine the Unix `test -L`: Wine shows a Unix link to a file as a plain file (Wine 8).
bool is_link(const fs::path& at) {
  if (wine_spawn() != nullptr) return run_unix({"/usr/bin/test", "-L", wine_unix_name(at)});
  return is_reparse_point(at);
}

// Measured, Wine 8.0: removing a Unix symbolic link by its handle (FileDispositionInfo) removes the
// file or empty folder it leads to and leaves the link.
std::optional<std::string> links_removed_as_their_targets() {
  if (wine_spawn() == nullptr) return std::nullopt;
  return "Wine follows a Unix symbolic link unseen, so removing it would remove what it leads to" +
         under_wine();
}

}  // namespace velmora::platform::testing
