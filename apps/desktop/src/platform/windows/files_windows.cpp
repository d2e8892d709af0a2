// The files service on Windows.
//
// A contained path is resolved the way openat resolves on Linux: every component is opened with
// NtCreateFile relative to the handle of the folder before it (OBJECT_ATTRIBUTES.RootDirectory),
// with FILE_OPEN_REPARSE_POINT, so that a symbolic link, a junction or a mount point is opened as
// itself and read before anything is followed. Win32's CreateFileW takes whole paths only: a path
// joined from the folder and the components would be resolved again from its top, and a folder
// swapped for a junction meanwhile would lead elsewhere; it would also read DOS device names
// ("NUL", "COM1") and strip trailing dots and spaces, so that a name would open another thing than
// the one given. Every later step (the read, the write, the rename over the old file, the removal)
// works on the handles the resolution opened, never on a path text again.
#include <windows.h>
// After windows.h, which the NT declarations build on.
#include <aclapi.h>
#include <winioctl.h>
#include <winternl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cwctype>
#include <deque>
#include <random>

#include "platform/files.h"
#include "platform/open_folders.h"
#include "platform/windows/failure_windows.h"
#include "platform/windows/windows_text.h"

namespace velmora::platform {

namespace fs = std::filesystem;
using windows::OwnedHandle;

namespace {

constexpr std::size_t READ_PIECE_SIZE = 64 * 1024;
// Links followed while one contained path is resolved (Windows itself gives up after 63).
constexpr int MAX_LINKS = 40;
// The longest name a Windows file system takes, in UTF-16 units.
constexpr std::size_t MAX_NAME_LENGTH = 255;
constexpr ULONG SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// What a handle of a folder that later names are opened in needs.
constexpr ACCESS_MASK FOLDER_ACCESS =
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE;

// The layout of a reparse point's data (FSCTL_GET_REPARSE_POINT, FSCTL_SET_REPARSE_POINT) for
// symbolic links and mount points, which MinGW's headers do not declare.
struct LinkReparseData {
  ULONG tag;
  USHORT data_length;
  USHORT reserved;
  USHORT substitute_offset;
  USHORT substitute_length;
  USHORT print_offset;
  USHORT print_length;
};
constexpr ULONG SYMLINK_RELATIVE = 1;  // the symbolic link's target is relative to its folder

std::error_code code_of(DWORD error) {
  return {static_cast<int>(error), std::system_category()};
}

Status<> status_of(DWORD error) {
  if (error != 0) return make_error(windows::error_text(error));
  return ok_unit;
}

bool is_separator(wchar_t c) {
  return c == L'/' || c == L'\\';
}

// One of the DOS device names ("NUL", "COM1", "con.txt"...), which Win32 opens as a device in any
// folder.
bool is_device_name(std::wstring_view name) {
  std::wstring stem(name.substr(0, name.find(L'.')));
  while (!stem.empty() && stem.back() == L' ') stem.pop_back();
  for (wchar_t& c : stem) c = static_cast<wchar_t>(std::towupper(c));
  static constexpr std::array<std::wstring_view, 6> DEVICES = {L"CON", L"PRN",    L"AUX",
                                                               L"NUL", L"CONIN$", L"CONOUT$"};
  for (std::wstring_view device : DEVICES) {
    if (stem == device) return true;
  }
  return stem.size() == 4 && (stem.starts_with(L"COM") || stem.starts_with(L"LPT")) && stem[3] >= L'0' &&
         stem[3] <= L'9';
}

// A name that Win32 would read as another one: trailing dots and spaces are stripped by every
// path-taking call, and the DOS device names open a device in any folder. Such a name made through
// the NT calls here could be neither reached nor removed by other programs, so it is refused.
DWORD name_problem(std::wstring_view name) {
  if (name.size() > MAX_NAME_LENGTH) return ERROR_FILENAME_EXCED_RANGE;
  if (name.ends_with(L'.') || name.ends_with(L' ') || is_device_name(name)) return ERROR_INVALID_NAME;
  return 0;
}

// The components of a relative path, "/" and "\" both separating (Windows reads both), without the
// empty and "." ones (".." stays).
std::deque<std::wstring> components(std::wstring_view path) {
  std::deque<std::wstring> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    const std::wstring_view part = path.substr(start, end - start);
    if (!part.empty() && part != L".") out.emplace_back(part);
    start = end + 1;
  }
  return out;
}

bool names_folder(std::string_view inside) {
  return inside.ends_with('/') || inside.ends_with('\\') || inside == "." || inside.ends_with("/.") ||
         inside.ends_with("\\.");
}

enum class Follow { No, Yes };

// Opens `name` in the folder `folder` (one component, never a path). Without `follow` a reparse
// point at the name is opened as itself.
DWORD open_in(HANDLE folder, std::wstring_view name, ACCESS_MASK access, OwnedHandle& out,
              Follow follow = Follow::No, ULONG disposition = FILE_OPEN, ULONG options = 0,
              ULONG attributes = FILE_ATTRIBUTE_NORMAL) {
  UNICODE_STRING text;
  text.Buffer = const_cast<wchar_t*>(name.data());
  text.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  text.MaximumLength = text.Length;
  OBJECT_ATTRIBUTES object;
  InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE handle = nullptr;
  const ULONG flags =
      options | FILE_SYNCHRONOUS_IO_NONALERT | (follow == Follow::No ? FILE_OPEN_REPARSE_POINT : 0);
  const NTSTATUS status = NtCreateFile(&handle, access | SYNCHRONIZE, &object, &io, nullptr, attributes,
                                       SHARE_ALL, disposition, flags, nullptr, 0);
  if (status < 0) return RtlNtStatusToDosError(status);
  out.reset(handle);
  return 0;
}

// What a handle refers to: its attributes and, for a reparse point, its tag.
struct Entry {
  DWORD attributes = 0;
  DWORD tag = 0;
  [[nodiscard]] bool is_folder() const { return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
  // A symbolic link, junction or mount point: an entry that names another one. Wine lists a Unix
  // symbolic link to a folder as a reparse point without a tag (Wine 8).
  [[nodiscard]] bool is_link() const {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && (tag == 0 || IsReparseTagNameSurrogate(tag));
  }
  // Another reparse point (a compressed, deduplicated or cloud file): the file itself, which its
  // file system filter serves when opened without FILE_OPEN_REPARSE_POINT.
  [[nodiscard]] bool is_served_in_place() const {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && !is_link();
  }
};

DWORD inspect(HANDLE handle, Entry& entry) {
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &info, sizeof info) == 0)
    return GetLastError();
  entry.attributes = info.FileAttributes;
  entry.tag = info.ReparseTag;
  return 0;
}

// Where a link leads, as the components to resolve in its own folder in its place; LeavesFolder
// for a target given from the top (an absolute link, a junction, a mount point), which may lie
// anywhere.
Result<std::deque<std::wstring>, DWORD> link_target(HANDLE link) {
  alignas(8) std::array<char, MAXIMUM_REPARSE_DATA_BUFFER_SIZE> buffer{};
  DWORD got = 0;
  if (DeviceIoControl(link, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                      static_cast<DWORD>(buffer.size()), &got, nullptr) == 0) {
    return make_error(GetLastError());
  }
  LinkReparseData header{};
  if (got < sizeof header + sizeof(ULONG)) return make_error(static_cast<DWORD>(ERROR_INVALID_REPARSE_DATA));
  std::memcpy(&header, buffer.data(), sizeof header);
  if (header.tag != IO_REPARSE_TAG_SYMLINK) return make_error(failure_code(Failure::LeavesFolder));
  ULONG flags = 0;
  std::memcpy(&flags, buffer.data() + sizeof header, sizeof flags);
  if ((flags & SYMLINK_RELATIVE) == 0) return make_error(failure_code(Failure::LeavesFolder));
  const std::size_t names = sizeof header + sizeof flags;
  if (names + header.substitute_offset + header.substitute_length > got)
    return make_error(static_cast<DWORD>(ERROR_INVALID_REPARSE_DATA));
  std::wstring target(header.substitute_length / sizeof(wchar_t), L'\0');
  std::memcpy(target.data(), buffer.data() + names + header.substitute_offset, header.substitute_length);
  // A relative target that names a drive ("C:file") is not relative to the link's folder.
  if (target.find(L':') != std::wstring::npos) return make_error(failure_code(Failure::LeavesFolder));
  return components(target);
}

Result<OwnedHandle, DWORD> open_base(const ContainedPath& path) {
  if (holds_nul(path.folder) || path.inside.find('\0') != std::string::npos)
    return make_error(static_cast<DWORD>(ERROR_INVALID_NAME));
  const fs::path folder = path.folder.empty() ? fs::path(L".") : path.folder;
  OwnedHandle base(CreateFileW(folder.c_str(), FOLDER_ACCESS, SHARE_ALL, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!base.valid()) return make_error(GetLastError());
  Entry entry;
  if (const DWORD error = inspect(base.get(), entry); error != 0) return make_error(error);
  if (!entry.is_folder()) return make_error(static_cast<DWORD>(ERROR_DIRECTORY));
  return base;
}

// The path of what an open handle refers to, as the system resolved it (NT form); empty when the
// system cannot tell.
std::wstring final_path(HANDLE handle, DWORD volume_form = VOLUME_NAME_NT) {
  std::wstring path(512, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                   FILE_NAME_NORMALIZED | volume_form);
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length + 1);
  }
}

bool same_name(std::wstring_view a, std::wstring_view b) {
  return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                              TRUE) == CSTR_EQUAL;
}

// `path` is `folder` or lies beneath it.
bool lies_within(std::wstring_view path, std::wstring_view folder) {
  if (path.size() == folder.size()) return same_name(path, folder);
  return path.size() > folder.size() && path[folder.size()] == L'\\' &&
         same_name(path.substr(0, folder.size()), folder);
}

// The second line of the walk: where the system says an opened entry lies must be inside the
// contained folder. The walk never follows a link out, but Wine follows a Unix symbolic link on
// its own without showing it as a reparse point (Wine 8: a link to a file is a plain file, and
// opening any such link opens its target), and only the resolved path tells.
bool stays_within(HANDLE handle, std::wstring_view base_path) {
  if (base_path.empty()) return true;
  const std::wstring path = final_path(handle);
  return path.empty() || lies_within(path, base_path);
}

// An entry opened as itself is that entry, not one a link Wine followed unseen leads to: its
// resolved path is its folder's and its own name. A short (8.3) name resolves to the long one and
// is taken as it is.
bool is_itself_in(HANDLE entry, std::wstring_view folder_path, std::wstring_view name) {
  if (name.find(L'~') != std::wstring_view::npos) return true;
  const std::wstring path = final_path(entry);
  if (path.empty() || folder_path.empty()) return true;
  return lies_within(path, folder_path) && path.size() == folder_path.size() + 1 + name.size() &&
         same_name(std::wstring_view(path).substr(folder_path.size() + 1), name);
}

bool is_itself(HANDLE entry, HANDLE folder, std::wstring_view name) {
  return is_itself_in(entry, final_path(folder), name);
}

// Where a contained path leads: the folder holding its last entry and that entry's name, empty
// when the path names the contained folder itself.
struct Location {
  OwnedHandle holder;
  std::wstring name;
  bool folder_asked = false;  // the path ends with a separator or "."
  std::wstring base_path;     // the contained folder's resolved path (final_path)
};

enum class LastLink { Follow, Keep };

HANDLE duplicate(HANDLE handle) {
  HANDLE copy = nullptr;
  if (DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE,
                      DUPLICATE_SAME_ACCESS) == 0)
    return nullptr;
  return copy;
}

// Walks `path.inside` beneath `path.folder` one component at a time, never through a link that
// leads out. With `make_folders` every component is a folder that is created when missing.
Result<Location, DWORD> locate(const ContainedPath& path, LastLink last, bool make_folders = false) {
  auto opened = open_base(path);
  if (!opened) return make_error(opened.error());
  OwnedHandle base = std::move(opened).value();
  std::wstring base_path = final_path(base.get());

  struct Level {
    OwnedHandle handle;
    std::wstring name;
  };
  std::vector<Level> levels;  // folders entered below the base, innermost last
  const auto current = [&] { return levels.empty() ? base.get() : levels.back().handle.get(); };
  const auto location = [&](std::wstring name, bool folder_asked) -> Result<Location, DWORD> {
    OwnedHandle holder(duplicate(current()));
    if (!holder.valid()) return make_error(GetLastError());
    return Location{std::move(holder), std::move(name), folder_asked, base_path};
  };
  std::deque<std::wstring> pending = components(windows::widen(path.inside));
  const bool folder_asked = names_folder(path.inside);
  int links = 0;

  while (!pending.empty()) {
    std::wstring name = std::move(pending.front());
    pending.pop_front();
    if (name == L"..") {
      if (levels.empty()) return make_error(failure_code(Failure::LeavesFolder));
      levels.pop_back();
      continue;
    }
    if (const DWORD problem = name_problem(name); problem != 0) return make_error(problem);
    const bool is_last = pending.empty();
    // The last entry is only looked at here; a folder on the way is kept open for the next step.
    const ACCESS_MASK access = is_last && !make_folders ? FILE_READ_ATTRIBUTES : FOLDER_ACCESS;
    OwnedHandle handle;
    if (const DWORD error = open_in(current(), name, access, handle); error != 0) {
      if (error == ERROR_FILE_NOT_FOUND && make_folders) {
        OwnedHandle made;
        const DWORD made_error =
            open_in(current(), name, FOLDER_ACCESS, made, Follow::No, FILE_CREATE, FILE_DIRECTORY_FILE);
        if (made_error != 0 && made_error != ERROR_ALREADY_EXISTS && made_error != ERROR_FILE_EXISTS)
          return make_error(made_error);
        pending.push_front(std::move(name));  // look again at what is there now
        continue;
      }
      // A file on the way whose data may not be read is still a file where a folder was wanted.
      if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
        OwnedHandle attributes_only;
        Entry entry;
        if (open_in(current(), name, FILE_READ_ATTRIBUTES, attributes_only) == 0 &&
            inspect(attributes_only.get(), entry) == 0 && !entry.is_folder() && !entry.is_link()) {
          return make_error(static_cast<DWORD>(is_last ? ERROR_ALREADY_EXISTS : ERROR_DIRECTORY));
        }
      }
      if (error == ERROR_FILE_NOT_FOUND && is_last) return location(std::move(name), folder_asked);
      return make_error(error);
    }
    Entry entry;
    if (const DWORD error = inspect(handle.get(), entry); error != 0) return make_error(error);
    if (entry.is_link() && (!is_last || make_folders || last == LastLink::Follow)) {
      if (++links > MAX_LINKS) return make_error(failure_code(Failure::TooManyLinks));
      auto target = link_target(handle.get());
      if (!target) return make_error(target.error());
      pending.insert(pending.begin(), target->begin(), target->end());
      continue;
    }
    if (is_last && !make_folders) return location(std::move(name), folder_asked);
    if (!entry.is_folder())
      return make_error(static_cast<DWORD>(is_last ? ERROR_ALREADY_EXISTS : ERROR_DIRECTORY));
    if (!stays_within(handle.get(), base_path)) return make_error(failure_code(Failure::LeavesFolder));
    levels.push_back({std::move(handle), std::move(name)});
  }
  // The walk ended on a folder it entered (or on the base itself).
  if (levels.empty()) return Location{std::move(base), std::wstring(), true, std::move(base_path)};
  std::wstring name = std::move(levels.back().name);
  levels.pop_back();
  return location(std::move(name), true);
}

// The entry a location names, opened as itself (a link at its name is not followed) with `access`,
// and what it is. For the contained folder itself (an empty name) the holder is the entry.
struct OpenedEntry {
  OwnedHandle handle;
  Entry entry;
};

Result<OpenedEntry, DWORD> open_location(const Location& location, ACCESS_MASK access) {
  OpenedEntry opened;
  if (location.name.empty()) {
    opened.handle.reset(duplicate(location.holder.get()));
    if (!opened.handle.valid()) return make_error(GetLastError());
  } else if (const DWORD error = open_in(location.holder.get(), location.name, access, opened.handle);
             error != 0) {
    return make_error(error);
  } else if (!stays_within(opened.handle.get(), location.base_path)) {
    return make_error(failure_code(Failure::LeavesFolder));
  }
  if (const DWORD error = inspect(opened.handle.get(), opened.entry); error != 0) return make_error(error);
  if (location.folder_asked && !opened.entry.is_folder())
    return make_error(static_cast<DWORD>(ERROR_DIRECTORY));
  return opened;
}

std::uint64_t unix_seconds(LARGE_INTEGER file_time) {
  // 100-nanosecond intervals since 1601-01-01; the Unix epoch is 11644473600 seconds later.
  constexpr std::int64_t EPOCH_OFFSET = 11'644'473'600LL;
  const std::int64_t seconds = file_time.QuadPart / 10'000'000 - EPOCH_OFFSET;
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::optional<FileMetadata> metadata_of(HANDLE handle) {
  FILE_BASIC_INFO basic{};
  FILE_STANDARD_INFO standard{};
  if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) == 0 ||
      GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) == 0) {
    return std::nullopt;
  }
  FileMetadata metadata;
  metadata.is_directory = (basic.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  metadata.size = metadata.is_directory ? 0 : static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
  metadata.mtime = unix_seconds(basic.LastWriteTime);
  return metadata;
}

// What is wrong with a plain path before the system reads it: a NUL would cut it short, and a name
// longer than a file system takes gets answers that differ from one Windows version (and Wine) to
// the next.
DWORD plain_path_problem(const fs::path& path) {
  if (holds_nul(path)) return ERROR_INVALID_NAME;
  for (const auto& part : path.relative_path()) {
    if (part.native().size() > MAX_NAME_LENGTH) return ERROR_FILENAME_EXCED_RANGE;
  }
  return 0;
}

// The reason a plain path could not be opened when Windows answers "path not found": a missing
// folder on the way (NotFound, as for the entry itself) or a file standing among the folders
// (NotAFolder).
DWORD explain_missing_path(const fs::path& path, DWORD error) {
  if (error != ERROR_PATH_NOT_FOUND) return error;
  for (fs::path parent = path.parent_path(); !parent.empty(); parent = parent.parent_path()) {
    const DWORD attributes = GetFileAttributesW(parent.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? ERROR_FILE_NOT_FOUND : ERROR_DIRECTORY;
    }
    if (parent == parent.parent_path()) break;
  }
  return ERROR_FILE_NOT_FOUND;
}

// A regular file opened for reading, or the reason why not: a folder fails with IsAFolder and
// anything that is not a file on a disk (a device, a pipe, a console) with NotAFile. Opening such a
// thing does not wait, and it is never read.
DWORD check_readable(HANDLE handle, const Entry& entry) {
  if (entry.is_folder()) return failure_code(Failure::IsAFolder);
  if ((entry.attributes & FILE_ATTRIBUTE_DEVICE) != 0 || GetFileType(handle) != FILE_TYPE_DISK)
    return failure_code(Failure::NotAFile);
  return 0;
}

// The same file opened once more with the reparse point's filter serving it: a compressed,
// deduplicated or cloud file is read through its filter. The file ID proves that nothing was
// swapped in at the name between the two opens.
DWORD reopen_served(HANDLE holder, std::wstring_view name, ACCESS_MASK access, OwnedHandle& handle) {
  FILE_ID_INFO before{};
  if (GetFileInformationByHandleEx(handle.get(), FileIdInfo, &before, sizeof before) == 0)
    return GetLastError();
  OwnedHandle served;
  if (const DWORD error =
          open_in(holder, name, access, served, Follow::Yes, FILE_OPEN, FILE_NON_DIRECTORY_FILE);
      error != 0) {
    return error;
  }
  FILE_ID_INFO after{};
  if (GetFileInformationByHandleEx(served.get(), FileIdInfo, &after, sizeof after) == 0)
    return GetLastError();
  if (before.VolumeSerialNumber != after.VolumeSerialNumber ||
      std::memcmp(&before.FileId, &after.FileId, sizeof before.FileId) != 0) {
    return failure_code(Failure::TooManyLinks);
  }
  handle = std::move(served);
  return 0;
}

// The full path the system makes of `path` (GetFullPathNameW): separators, "." and ".." and the
// working folder resolved; none when it cannot.
std::optional<std::wstring> full_path_name(const fs::path& path) {
  std::wstring full(MAX_PATH, L'\0');
  DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length >= full.size()) {
    full.resize(length);
    length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (length == 0 || length >= full.size()) return std::nullopt;
  full.resize(length);
  return full;
}

// A path Win32 reads as a device ("\\.\pipe\...", "\\.\COM1", a DOS device name such as
// "NUL" or "CONIN$" in any folder): it is refused without being opened, since opening a pipe takes
// one of its server's instances and a console may wait for input.
bool names_device(const fs::path& path) {
  const auto full = full_path_name(path);
  if (!full || !full->starts_with(L"\\\\.\\")) return false;
  // "\\.\C:\..." is a drive's file all the same.
  return !(full->size() >= 7 && (*full)[5] == L':' && (*full)[6] == L'\\');
}

Result<OwnedHandle, DWORD> open_for_reading(const fs::path& path) {
  if (const DWORD problem = plain_path_problem(path); problem != 0) return make_error(problem);
  if (names_device(path) || is_device_name(path.filename().native()))
    return make_error(failure_code(Failure::NotAFile));
  OwnedHandle handle(CreateFileW(path.c_str(), GENERIC_READ, SHARE_ALL, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!handle.valid()) return make_error(explain_missing_path(path, GetLastError()));
  // A device or pipe answers no file questions: its type is asked first.
  if (GetFileType(handle.get()) != FILE_TYPE_DISK) return make_error(failure_code(Failure::NotAFile));
  Entry entry;
  if (const DWORD error = inspect(handle.get(), entry); error != 0) return make_error(error);
  if (const DWORD error = check_readable(handle.get(), entry); error != 0) return make_error(error);
  return handle;
}

// The regular file `name` of the folder `holder` opened for reading; a link there is not followed.
Result<OwnedHandle, DWORD> open_for_reading(HANDLE holder, const std::wstring& name,
                                            std::wstring_view base_path) {
  OpenedEntry opened;
  if (const DWORD error = open_in(holder, name, FILE_GENERIC_READ, opened.handle); error != 0)
    return make_error(error);
  if (!stays_within(opened.handle.get(), base_path)) return make_error(failure_code(Failure::LeavesFolder));
  if (const DWORD error = inspect(opened.handle.get(), opened.entry); error != 0) return make_error(error);
  // The walk followed every link to the end: one here was put in since.
  if (opened.entry.is_link()) return make_error(failure_code(Failure::TooManyLinks));
  if (const DWORD error = check_readable(opened.handle.get(), opened.entry); error != 0)
    return make_error(error);
  if (opened.entry.is_served_in_place()) {
    if (const DWORD error = reopen_served(holder, name, FILE_GENERIC_READ, opened.handle); error != 0)
      return make_error(error);
  }
  return std::move(opened.handle);
}

Result<OwnedHandle, DWORD> open_for_reading(const ContainedPath& path) {
  auto location = locate(path, LastLink::Follow);
  if (!location) return make_error(location.error());
  if (location->name.empty() || location->folder_asked) {
    // Named as a folder: a folder fails as one, anything else as not being one.
    auto opened = open_location(*location, FILE_READ_ATTRIBUTES);
    if (!opened) return make_error(opened.error());
    return make_error(failure_code(Failure::IsAFolder));
  }
  return open_for_reading(location->holder.get(), location->name, location->base_path);
}

// Reads the handle to its end through `buffer`, handing each piece to `piece`.
template <class F>
DWORD read_to_end(HANDLE handle, std::span<char> buffer, F&& piece) {
  const auto size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1U << 30U));
  for (;;) {
    DWORD got = 0;
    if (ReadFile(handle, buffer.data(), size, &got, nullptr) == 0) {
      const DWORD error = GetLastError();
      return error == ERROR_HANDLE_EOF ? 0 : error;
    }
    if (got == 0) return 0;
    piece(std::string_view(buffer.data(), got));
  }
}

Result<std::string> read_all(Result<OwnedHandle, DWORD> opened) {
  if (!opened) return make_error(windows::error_text(opened.error()));
  std::string content;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(opened->get(), &size) != 0 && size.QuadPart > 0)
    content.reserve(static_cast<std::size_t>(size.QuadPart));
  std::vector<char> buffer(READ_PIECE_SIZE);
  const DWORD error =
      read_to_end(opened->get(), buffer, [&](std::string_view piece) { content.append(piece); });
  if (error != 0) return make_error(windows::error_text(error));
  return content;
}

Status<std::error_code> read_pieces(Result<OwnedHandle, DWORD> opened, std::span<char> buffer,
                                    const std::function<void(std::string_view)>& piece) {
  if (!opened) return make_error(code_of(opened.error()));
  if (const DWORD error = read_to_end(opened->get(), buffer, piece); error != 0)
    return make_error(code_of(error));
  return ok_unit;
}

// A fresh name for the new file beside a target; it begins with a dot so that it stays out of the
// way while it exists.
std::wstring temporary_name() {
  static thread_local std::mt19937_64 random{(std::uint64_t{std::random_device{}()} << 32U) ^
                                             std::random_device{}() ^ GetCurrentProcessId()};
  std::uint64_t bits = random();
  std::wstring name = L".velmora-";
  for (int digit = 0; digit < 16; ++digit, bits >>= 4U) name += L"0123456789abcdef"[bits & 0xFU];
  return name + L".tmp";
}

// Gives `to` the access rules of `from` as far as the system lets this process, as a file renamed
// over another would otherwise lose them.
void copy_access_rules(HANDLE from, HANDLE to) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(from, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (dacl != nullptr && GetSecurityDescriptorControl(descriptor, &control, &revision) != 0) {
    const SECURITY_INFORMATION which =
        DACL_SECURITY_INFORMATION |
        ((control & SE_DACL_PROTECTED) != 0 ? PROTECTED_DACL_SECURITY_INFORMATION
                                            : UNPROTECTED_DACL_SECURITY_INFORMATION);
    (void)SetSecurityInfo(to, SE_FILE_OBJECT, which, nullptr, nullptr, dacl, nullptr);
  }
  LocalFree(descriptor);
}

DWORD write_all(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1U << 30U));
    DWORD put = 0;
    if (WriteFile(handle, bytes.data(), size, &put, nullptr) == 0) return GetLastError();
    bytes.remove_prefix(put);
  }
  return 0;
}

// Marks the open file for deletion: it goes when its last handle closes.
DWORD delete_on_close(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  if (SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition) == 0)
    return GetLastError();
  return 0;
}

// Renames the open file to `name` in the folder `folder`, replacing what is there; on failure the
// old entry stays as it was. The NT call itself: Wine's SetFileInformationByHandle refuses a rename
// relative to a folder handle (ERROR_INVALID_PARAMETER, Wine 8), which NtSetInformationFile takes.
DWORD rename_into(HANDLE file, HANDLE folder, std::wstring_view name) {
  std::vector<char> buffer(sizeof(FILE_RENAME_INFORMATION) + name.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = folder;
  rename->FileNameLength = static_cast<ULONG>(name.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, name.data(), name.size() * sizeof(wchar_t));
  IO_STATUS_BLOCK io{};
  const NTSTATUS status =
      NtSetInformationFile(file, &io, rename, static_cast<ULONG>(buffer.size()), FileRenameInformation);
  return status < 0 ? RtlNtStatusToDosError(status) : 0;
}

// Writes `content` to a new file in `folder`, flushes it and renames it over `name`. The rename
// works on the new file's handle within the folder's handle, so it lands where the resolution led
// (ReplaceFileW would take the folder's path again); NTFS commits a rename whole in its log, so
// the target is the old file or the new one after a crash.
DWORD replace_file(HANDLE folder, const std::wstring& name, std::string_view content) {
  OwnedHandle old;
  Entry old_entry;
  const DWORD looked = open_in(folder, name, FILE_READ_ATTRIBUTES | READ_CONTROL, old);
  const bool exists = looked == 0;
  if (!exists && looked != ERROR_FILE_NOT_FOUND) return looked;
  if (exists) {
    if (const DWORD error = inspect(old.get(), old_entry); error != 0) return error;
    if (old_entry.is_link()) return failure_code(Failure::TooManyLinks);  // a link that could not be followed
    if (old_entry.is_folder()) return failure_code(Failure::IsAFolder);
    // Windows refuses a read-only file to every writer; under Wine run by root the Unix mode that
    // stands for the flag stops nobody, so the flag is looked at here.
    if ((old_entry.attributes & FILE_ATTRIBUTE_READONLY) != 0) return ERROR_ACCESS_DENIED;
    if ((old_entry.attributes & FILE_ATTRIBUTE_DEVICE) != 0 || GetFileType(old.get()) != FILE_TYPE_DISK)
      return failure_code(Failure::NotAFile);
    // The target must take a write as it stands: a read-only file keeps its content and the write
    // fails with the system's reason.
    OwnedHandle probe;
    if (const DWORD error =
            open_in(folder, name, FILE_WRITE_DATA, probe, Follow::Yes, FILE_OPEN, FILE_NON_DIRECTORY_FILE);
        error != 0) {
      return error;
    }
  }
  // The new file keeps the old one's visible attributes (hidden, system, not indexed...).
  constexpr DWORD KEPT = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                         FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  const DWORD attributes =
      exists && (old_entry.attributes & KEPT) != 0 ? old_entry.attributes & KEPT : FILE_ATTRIBUTE_NORMAL;
  OwnedHandle file;
  DWORD error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 16 && error == ERROR_FILE_EXISTS; ++attempt) {
    error = open_in(folder, temporary_name(), FILE_GENERIC_WRITE | DELETE | WRITE_DAC, file, Follow::No,
                    FILE_CREATE, FILE_NON_DIRECTORY_FILE, attributes);
  }
  if (error != 0) return error;
  if (exists) copy_access_rules(old.get(), file.get());
  error = write_all(file.get(), content);
  // Before it replaces a file, the new content is on the disk, so that even a system crash leaves
  // the old file or the new one. A file that did not exist has nothing to lose: it is not waited on.
  if (error == 0 && exists && FlushFileBuffers(file.get()) == 0) error = GetLastError();
  old.reset();
  if (error == 0) error = rename_into(file.get(), folder, name);
  if (error != 0) (void)delete_on_close(file.get());
  return error;
}

// Removes the entry `name` of `folder` as itself (a link goes as a link). An entry refused because
// it is read-only loses that flag for the removal and gets it back if the removal still fails.
DWORD remove_one(HANDLE folder, std::wstring_view name) {
  OwnedHandle handle;
  if (const DWORD error =
          open_in(folder, name, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, handle);
      error != 0) {
    return error;
  }
  // A link that Wine followed unseen would take its target with it: it is left alone.
  if (!is_itself(handle.get(), folder, name)) return failure_code(Failure::LeavesFolder);
  DWORD error = delete_on_close(handle.get());
  if (error != ERROR_ACCESS_DENIED) return error;
  FILE_BASIC_INFO basic{};
  if (GetFileInformationByHandleEx(handle.get(), FileBasicInfo, &basic, sizeof basic) == 0 ||
      (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0) {
    return error;
  }
  FILE_BASIC_INFO opened_up{};  // zero times: left as they are
  opened_up.FileAttributes = basic.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (opened_up.FileAttributes == 0) opened_up.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (SetFileInformationByHandle(handle.get(), FileBasicInfo, &opened_up, sizeof opened_up) == 0)
    return error;
  error = delete_on_close(handle.get());
  if (error != 0) {
    FILE_BASIC_INFO restored{};
    restored.FileAttributes = basic.FileAttributes;
    (void)SetFileInformationByHandle(handle.get(), FileBasicInfo, &restored, sizeof restored);
  }
  return error;
}

// The entries of an open folder as the system lists them (without "." and ".."): name, attributes
// and, for a reparse point, its tag.
struct Listed {
  std::wstring name;
  Entry entry;
};

Result<std::vector<Listed>, DWORD> list_entries(HANDLE folder) {
  std::vector<Listed> entries;
  alignas(8) std::array<char, 64 * 1024> buffer{};
  FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
  for (;;) {
    if (GetFileInformationByHandleEx(folder, kind, buffer.data(), static_cast<DWORD>(buffer.size())) == 0) {
      const DWORD error = GetLastError();
      if (error == ERROR_NO_MORE_FILES) return entries;
      return make_error(error);
    }
    kind = FileIdBothDirectoryInfo;
    for (std::size_t offset = 0;;) {
      const auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer.data() + offset);
      std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") {
        Entry entry;
        entry.attributes = info->FileAttributes;
        // For a reparse point the listing carries its tag where the extended attributes' size goes.
        if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) entry.tag = info->EaSize;
        entries.push_back({std::move(name), entry});
      }
      if (info->NextEntryOffset == 0) break;
      offset += info->NextEntryOffset;
    }
  }
}

// Removes the folder `name` of `folder` with everything in it; links inside go as links.
DWORD remove_folder_tree(HANDLE folder, const std::wstring& name) {
  OwnedHandle handle;
  if (const DWORD error =
          open_in(folder, name, FOLDER_ACCESS, handle, Follow::No, FILE_OPEN, FILE_DIRECTORY_FILE);
      error != 0) {
    return error;
  }
  // A link that Wine followed unseen: what it leads to is not emptied.
  if (!is_itself(handle.get(), folder, name)) return failure_code(Failure::LeavesFolder);
  auto entries = list_entries(handle.get());
  if (!entries) return entries.error();
  for (const Listed& child : *entries) {
    const DWORD error = child.entry.is_folder() && !child.entry.is_link()
                            ? remove_folder_tree(handle.get(), child.name)
                            : remove_one(handle.get(), child.name);
    if (error != 0) return error;
  }
  handle.reset();
  return remove_one(folder, name);
}

// A regular file of a location opened for writing, as a write would open it.
Result<OwnedHandle, DWORD> open_for_touching(const Location& location) {
  if (location.name.empty() || location.folder_asked) return make_error(failure_code(Failure::IsAFolder));
  auto opened = open_location(location, FILE_READ_ATTRIBUTES);
  if (!opened) return make_error(opened.error());
  if (opened->entry.is_link()) return make_error(failure_code(Failure::TooManyLinks));
  if (opened->entry.is_folder()) return make_error(failure_code(Failure::IsAFolder));
  if ((opened->entry.attributes & FILE_ATTRIBUTE_READONLY) != 0)
    return make_error(static_cast<DWORD>(ERROR_ACCESS_DENIED));
  if (const DWORD error = check_readable(opened->handle.get(), opened->entry); error != 0)
    return make_error(error);
  OwnedHandle file;
  const Follow follow = opened->entry.is_served_in_place() ? Follow::Yes : Follow::No;
  if (const DWORD error =
          open_in(location.holder.get(), location.name, FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES, file, follow,
                  FILE_OPEN, FILE_NON_DIRECTORY_FILE);
      error != 0) {
    return make_error(error);
  }
  if (!stays_within(file.get(), location.base_path)) return make_error(failure_code(Failure::LeavesFolder));
  Entry entry;
  if (const DWORD error = inspect(file.get(), entry); error != 0) return make_error(error);
  if (follow == Follow::No && entry.is_link()) return make_error(failure_code(Failure::TooManyLinks));
  return file;
}

bool is_folder_at(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // A link: what it leads to decides.
  OwnedHandle handle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  Entry entry;
  return handle.valid() && inspect(handle.get(), entry) == 0 && entry.is_folder();
}

}  // namespace

std::optional<FileMetadata> query_metadata(const fs::path& path) {
  if (holds_nul(path)) return std::nullopt;
  const OwnedHandle handle(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.valid()) return std::nullopt;
  return metadata_of(handle.get());
}

std::optional<FileMetadata> query_metadata(const ContainedPath& path) {
  auto location = locate(path, LastLink::Follow);
  if (!location) return std::nullopt;
  auto opened = open_location(*location, FILE_READ_ATTRIBUTES);
  if (!opened || opened->entry.is_link()) return std::nullopt;
  return metadata_of(opened->handle.get());
}

Result<std::string> read_whole_file(const fs::path& path) {
  return read_all(open_for_reading(path));
}

Result<std::string> read_whole_file(const ContainedPath& path) {
  return read_all(open_for_reading(path));
}

Status<> write_whole_file(const fs::path& path, std::string_view content) {
  if (const DWORD problem = plain_path_problem(path); problem != 0) return status_of(problem);
  if (names_device(path) || is_device_name(path.filename().native()))
    return status_of(failure_code(Failure::NotAFile));
  // A link at the name is written through: the new file replaces what the system resolves an
  // existing entry to (Wine's unseen Unix links included).
  fs::path target = path;
  if (const OwnedHandle existing(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
      existing.valid()) {
    if (std::wstring resolved = final_path(existing.get(), VOLUME_NAME_DOS); !resolved.empty())
      target = resolved;
  }
  if (!target.has_filename()) return status_of(failure_code(Failure::IsAFolder));
  const fs::path parent = target.parent_path().empty() ? fs::path(L".") : target.parent_path();
  const OwnedHandle folder(CreateFileW(parent.c_str(), FOLDER_ACCESS, SHARE_ALL, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!folder.valid()) {
    const DWORD error = GetLastError();
    // The parent itself missing reads as a missing file, as on any system.
    return status_of(error == ERROR_FILE_NOT_FOUND ? error : explain_missing_path(parent / L"x", error));
  }
  Entry entry;
  if (const DWORD error = inspect(folder.get(), entry); error != 0) return status_of(error);
  if (!entry.is_folder()) return status_of(ERROR_DIRECTORY);
  const std::wstring name = target.filename().native();
  if (name == L"." || name == L"..") return status_of(failure_code(Failure::IsAFolder));
  return status_of(replace_file(folder.get(), name, content));
}

Status<> write_whole_file(const ContainedPath& path, std::string_view content) {
  auto location = locate(path, LastLink::Follow);
  if (!location) return status_of(location.error());
  if (location->name.empty() || location->folder_asked) return status_of(failure_code(Failure::IsAFolder));
  // A link Wine follows unseen at the name is written through as any link is: the path it leads to
  // inside the folder is written instead (once; that path holds no such link).
  OwnedHandle existing;
  if (open_in(location->holder.get(), location->name, FILE_READ_ATTRIBUTES, existing) == 0 &&
      !is_itself(existing.get(), location->holder.get(), location->name)) {
    const std::wstring resolved = final_path(existing.get());
    if (!lies_within(resolved, location->base_path) || resolved.size() <= location->base_path.size())
      return status_of(failure_code(Failure::LeavesFolder));
    std::string inside = windows::narrow(std::wstring_view(resolved).substr(location->base_path.size() + 1));
    std::replace(inside.begin(), inside.end(), '\\', '/');
    existing.reset();
    auto through = locate(ContainedPath{path.folder, inside}, LastLink::Follow);
    if (!through) return status_of(through.error());
    return status_of(replace_file(through->holder.get(), through->name, content));
  }
  existing.reset();
  return status_of(replace_file(location->holder.get(), location->name, content));
}

Status<> touch_file(const ContainedPath& path) {
  auto location = locate(path, LastLink::Follow);
  if (!location) return status_of(location.error());
  auto file = open_for_touching(*location);
  if (!file) return status_of(file.error());
  FILE_BASIC_INFO times{};  // zero: left as they are
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  times.LastWriteTime.LowPart = now.dwLowDateTime;
  times.LastWriteTime.HighPart = static_cast<LONG>(now.dwHighDateTime);
  if (SetFileInformationByHandle(file->get(), FileBasicInfo, &times, sizeof times) == 0)
    return status_of(GetLastError());
  return ok_unit;
}

Status<std::error_code> read_file_pieces(const fs::path& path, std::span<char> buffer,
                                         const std::function<void(std::string_view)>& piece) {
  return read_pieces(open_for_reading(path), buffer, piece);
}

Status<std::error_code> read_file_pieces(const ContainedPath& path, std::span<char> buffer,
                                         const std::function<void(std::string_view)>& piece) {
  return read_pieces(open_for_reading(path), buffer, piece);
}

bool is_network_path(const fs::path& path) {
  // Read as the system reads it: forward slashes, "." and ".." and a working folder on a share
  // resolved.
  const auto resolved = full_path_name(path);
  const std::wstring& full = resolved ? *resolved : path.native();
  if (!full.starts_with(L"\\\\")) return false;  // a drive, mapped or not
  // "\\?\" and "\\.\" begin the system's own namespaces, where "UNC\" is the network again;
  // anything else after two backslashes is a server's name.
  if (full.size() < 4 || (full[2] != L'?' && full[2] != L'.') || full[3] != L'\\') return true;
  const std::wstring_view rest = std::wstring_view(full).substr(4);
  return rest.size() >= 4 && CompareStringOrdinal(rest.data(), 4, L"UNC\\", 4, TRUE) == CSTR_EQUAL;
}

Status<> create_folders(const fs::path& path) {
  if (path.empty()) return ok_unit;
  if (const DWORD problem = plain_path_problem(path); problem != 0) return status_of(problem);
  if (CreateDirectoryW(path.c_str(), nullptr) != 0) return ok_unit;
  DWORD error = GetLastError();
  if (is_folder_at(path)) return ok_unit;
  if (error != ERROR_PATH_NOT_FOUND) return status_of(error);
  const fs::path parent = path.parent_path();
  if (parent.empty() || parent == path) return status_of(error);
  if (auto made = create_folders(parent); !made) {
    // A file among the parents: the folder cannot be made below it.
    const DWORD attributes = GetFileAttributesW(parent.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        made.error() == failure_text(Failure::AlreadyExists)) {
      return status_of(ERROR_DIRECTORY);
    }
    return made;
  }
  if (CreateDirectoryW(path.c_str(), nullptr) != 0) return ok_unit;
  error = GetLastError();
  if (is_folder_at(path)) return ok_unit;
  return status_of(error);
}

Status<> create_folders(const ContainedPath& path) {
  if (auto made = create_folders(path.folder); !made) return made;
  auto location = locate(path, LastLink::Follow, true);
  if (!location) return status_of(location.error());
  return ok_unit;
}

Status<> remove_tree(const ContainedPath& path) {
  auto location = locate(path, LastLink::Keep);
  if (!location) return status_of(location.error());
  if (location->name.empty()) return status_of(ERROR_BUSY);  // never the folder itself
  auto opened = open_location(*location, FILE_READ_ATTRIBUTES);
  if (!opened) return status_of(opened.error());
  const bool folder = opened->entry.is_folder() && !opened->entry.is_link();
  opened->handle.reset();
  if (folder) return status_of(remove_folder_tree(location->holder.get(), location->name));
  return status_of(remove_one(location->holder.get(), location->name));
}

Status<> remove_entry(const ContainedPath& path) {
  auto location = locate(path, LastLink::Keep);
  if (!location) return status_of(location.error());
  if (location->name.empty()) return status_of(ERROR_BUSY);
  if (location->folder_asked) {
    auto opened = open_location(*location, FILE_READ_ATTRIBUTES);
    if (!opened) return status_of(opened.error());
  }
  return status_of(remove_one(location->holder.get(), location->name));
}

Result<std::vector<FolderEntry>> list_folder(const ContainedPath& path) {
  auto location = locate(path, LastLink::Follow);
  if (!location) return make_error(windows::error_text(location.error()));
  OwnedHandle folder;
  if (location->name.empty()) {
    folder.reset(duplicate(location->holder.get()));
    if (!folder.valid()) return make_error(windows::last_error_text());
  } else if (const DWORD error = open_in(location->holder.get(), location->name, FOLDER_ACCESS, folder,
                                         Follow::No, FILE_OPEN, FILE_DIRECTORY_FILE);
             error != 0) {
    return make_error(windows::error_text(error));
  } else if (!stays_within(folder.get(), location->base_path)) {
    return make_error(windows::error_text(failure_code(Failure::LeavesFolder)));
  }
  Entry self;
  if (const DWORD error = inspect(folder.get(), self); error != 0)
    return make_error(windows::error_text(error));
  if (self.is_link()) return make_error(windows::error_text(failure_code(Failure::TooManyLinks)));
  auto listed = list_entries(folder.get());
  if (!listed) return make_error(windows::error_text(listed.error()));
  std::vector<FolderEntry> entries;
  entries.reserve(listed->size());
  for (Listed& child : *listed) {
    FolderEntry item;
    item.name = windows::narrow(child.name);
    if (child.entry.is_link()) {
      item.kind = FolderEntry::Kind::Link;
      // Only what the link leads to is looked at; nothing outside is opened for more than that.
      OwnedHandle target;
      Entry reached;
      item.link_to_folder =
          open_in(folder.get(), child.name, FILE_READ_ATTRIBUTES, target, Follow::Yes) == 0 &&
          inspect(target.get(), reached) == 0 && reached.is_folder();
    } else if (child.entry.is_folder()) {
      item.kind = FolderEntry::Kind::Folder;
    } else if ((child.entry.attributes & FILE_ATTRIBUTE_DEVICE) == 0) {
      item.kind = FolderEntry::Kind::File;
    }
    entries.push_back(std::move(item));
  }
  return entries;
}

Status<> remove_file(const fs::path& path) {
  if (holds_nul(path)) return status_of(ERROR_INVALID_NAME);
  if (DeleteFileW(path.c_str()) != 0) return ok_unit;
  const DWORD error = GetLastError();
  // A link to a folder is a folder entry to Windows: it goes as one, and only the link goes.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && RemoveDirectoryW(path.c_str()) != 0) {
    return ok_unit;
  }
  return status_of(error);
}

// ---- ContainedView ----

struct ContainedView::State {
  std::filesystem::path folder;
  // The folders holding the paths looked at so far, by their "inside" text: an open handle, or the
  // error that resolving the folder met (every path beneath it meets it too).
  struct Holder {
    HANDLE handle = nullptr;
    DWORD error = 0;
    std::wstring path;  // its resolved path (final_path)
  };
  std::wstring base_path;  // the contained folder's, once a folder was resolved
  detail::OpenFolders<Holder, OwnedHandle> folders;

  // The folder holding the last name of `inside` and that name; none when the path is not of the
  // plain form "folder/.../name" (or "name") that the view answers itself.
  std::optional<std::pair<Holder, std::wstring>> holder_of(std::string_view inside) {
    const auto split = detail::split_last_name(inside, "/\\");
    if (!split) return std::nullopt;
    const Holder* held = folders.find_or_open(
        split->folder.value_or(std::string_view()),
        [&](std::string_view parent, auto keep) -> std::optional<Holder> {
          Holder holder;
          // The folder is resolved as a single path to it would be, and kept open.
          auto location = locate(ContainedPath{folder, std::string(parent) + "/"}, LastLink::Follow);
          OwnedHandle handle;
          DWORD error = location ? 0 : location.error();
          if (location && location->name.empty()) {
            handle = std::move(location->holder);
          } else if (location) {
            error = open_in(location->holder.get(), location->name, FOLDER_ACCESS, handle, Follow::No,
                            FILE_OPEN, FILE_DIRECTORY_FILE);
          }
          if (error == 0 && !stays_within(handle.get(), location->base_path))
            error = failure_code(Failure::LeavesFolder);
          if (error == 0) {
            base_path = location->base_path;
            holder.handle = handle.get();
            holder.path = final_path(handle.get());
            keep(std::move(handle));
          } else {
            holder.error = error;
          }
          return holder;
        });
    return std::pair{*held, windows::widen(split->name)};
  }
};

ContainedView::ContainedView(std::filesystem::path folder) : state_(std::make_unique<State>()) {
  state_->folder = std::move(folder);
}
ContainedView::ContainedView(ContainedView&&) noexcept = default;
ContainedView& ContainedView::operator=(ContainedView&&) noexcept = default;
ContainedView::~ContainedView() = default;

std::optional<FileMetadata> ContainedView::query_metadata(std::string_view inside) {
  const auto single = [&] {
    return platform::query_metadata(ContainedPath{state_->folder, std::string(inside)});
  };
  const auto holder = state_->holder_of(inside);
  if (!holder) return single();
  if (holder->first.error != 0 || name_problem(holder->second) != 0) return std::nullopt;
  OwnedHandle handle;
  if (open_in(holder->first.handle, holder->second, FILE_READ_ATTRIBUTES, handle) != 0) return std::nullopt;
  Entry entry;
  if (inspect(handle.get(), entry) != 0) return std::nullopt;
  // Followed while it stays inside.
  if (entry.is_link() || !is_itself_in(handle.get(), holder->first.path, holder->second)) return single();
  return metadata_of(handle.get());
}

Status<std::error_code> ContainedView::read_file_pieces(std::string_view inside, std::span<char> buffer,
                                                        const std::function<void(std::string_view)>& piece) {
  const auto single = [&] {
    return platform::read_file_pieces(ContainedPath{state_->folder, std::string(inside)}, buffer, piece);
  };
  const auto holder = state_->holder_of(inside);
  if (!holder) return single();
  if (holder->first.error != 0) return make_error(code_of(holder->first.error));
  if (const DWORD problem = name_problem(holder->second); problem != 0) return make_error(code_of(problem));
  // A link at the name is left to the single-path read, which follows it while it stays inside.
  OwnedHandle probe;
  if (const DWORD error = open_in(holder->first.handle, holder->second, FILE_READ_ATTRIBUTES, probe);
      error != 0)
    return make_error(code_of(error));
  Entry entry;
  if (const DWORD error = inspect(probe.get(), entry); error != 0) return make_error(code_of(error));
  if (entry.is_link() || !is_itself_in(probe.get(), holder->first.path, holder->second)) return single();
  probe.reset();
  return read_pieces(open_for_reading(holder->first.handle, holder->second, state_->base_path), buffer,
                     piece);
}

}  // namespace velmora::platform
