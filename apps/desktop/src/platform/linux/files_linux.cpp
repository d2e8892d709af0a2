#include "platform/linux/files_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <deque>

#include "platform/files.h"
#include "platform/linux/descriptor.h"
#include "platform/linux/failure_linux.h"
#include "platform/open_folders.h"
#include "velmora/ascii.h"
#include "velmora/os_error.h"

namespace velmora::platform {

namespace fs = std::filesystem;

namespace {

using detail::Descriptor;
using detail::read_to_end;
using detail::write_all;

constexpr std::size_t READ_PIECE_SIZE = 64 * 1024;
// Links followed while one contained path is resolved, as the system allows for one path.
constexpr int MAX_LINKS = 40;

// What a regular-file operation makes of the entry it found: a folder and anything that is not a
// regular file (a FIFO, a socket, a device) are refused before they are opened or waited on.
int regular_file_error(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (!S_ISREG(info.st_mode)) return ENXIO;
  return 0;
}

bool names_folder(std::string_view inside) {
  return inside.ends_with('/') || inside == "." || inside.ends_with("/.");
}

// The kernel's own resolution beneath a folder (openat2 with RESOLVE_BENEATH, Linux 5.6 and later)
// answers in one call what the component walk below answers step by step; where the kernel or a
// sandbox lacks it, the walk does the work.
std::atomic<bool> kernel_beneath{true};

// Opens `inside` beneath the folder `base` refers to; -1 and errno otherwise, ENOSYS when the
// kernel cannot resolve beneath a folder.
int open_beneath(int base, const std::string& inside, int flags) {
  if (!kernel_beneath.load(std::memory_order_relaxed)) {
    errno = ENOSYS;
    return -1;
  }
  open_how how{};
  how.flags = static_cast<__u64>(static_cast<unsigned>(flags));
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, base, inside.empty() ? "." : inside.c_str(), &how, sizeof how);
  if (fd < 0 && errno == ENOSYS) kernel_beneath.store(false, std::memory_order_relaxed);
  return static_cast<int>(fd);
}

// The kernel could not answer (no openat2, a sandbox refusing it, or a rename racing a ".." step):
// the walk answers instead.
bool walk_instead(int error) {
  return error == ENOSYS || error == EPERM || error == EAGAIN || error == E2BIG;
}

Result<Descriptor, int> open_base(const ContainedPath& path) {
  if (holds_nul(path.folder) || path.inside.find('\0') != std::string::npos) return make_error(EINVAL);
  Descriptor base(::open(path.folder.empty() ? "." : path.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (base.get() < 0) return make_error(errno);
  return base;
}

// The components of a relative path, without the empty and "." ones (".." stays).
std::deque<std::string> components(std::string_view path) {
  std::deque<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") out.emplace_back(part);
    start = end + 1;
  }
  return out;
}

// Where a contained path leads: the folder holding its last entry (a handle that only names it)
// and that entry's name, empty when the path names the contained folder itself.
struct Location {
  Descriptor holder;
  std::string name;
  bool folder_asked = false;  // the path ends with "/" or "."
};

enum class LastLink { Follow, Keep };

Result<std::string, int> read_link(int folder, const std::string& name) {
  std::string target(256, '\0');
  for (;;) {
    const ssize_t length = ::readlinkat(folder, name.c_str(), target.data(), target.size());
    if (length < 0) return make_error(errno);
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    target.resize(target.size() * 2);
  }
}

// Walks `path.inside` beneath `path.folder` one component at a time, never through a link that
// leads out. With `make_folders` every component is a folder that is created when missing.
Result<Location, int> walk(const ContainedPath& path, LastLink last, bool make_folders) {
  auto opened = open_base(path);
  if (!opened) return make_error(opened.error());
  Descriptor base = std::move(opened).value();

  struct Level {
    Descriptor handle;
    std::string name;
  };
  std::vector<Level> levels;  // folders entered below the base, innermost last
  const auto current = [&] { return levels.empty() ? base.get() : levels.back().handle.get(); };
  std::deque<std::string> pending = components(path.inside);
  const bool folder_asked = names_folder(path.inside);
  int links = 0;

  while (!pending.empty()) {
    std::string name = std::move(pending.front());
    pending.pop_front();
    if (name == "..") {
      if (levels.empty()) return make_error(failure_code(Failure::LeavesFolder));
      levels.pop_back();
      continue;
    }
    const bool is_last = pending.empty();
    struct stat info {};
    if (::fstatat(current(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      const int error = errno;
      if (error == ENOENT && make_folders) {
        if (::mkdirat(current(), name.c_str(), 0777) != 0 && errno != EEXIST) return make_error(errno);
        pending.push_front(std::move(name));  // look again at what is there now
        continue;
      }
      if (error == ENOENT && is_last)
        return Location{Descriptor(::fcntl(current(), F_DUPFD_CLOEXEC, 0)), name, folder_asked};
      return make_error(error);
    }
    if (S_ISLNK(info.st_mode) && (!is_last || make_folders || last == LastLink::Follow)) {
      if (++links > MAX_LINKS) return make_error(ELOOP);
      auto target = read_link(current(), name);
      if (!target) return make_error(target.error());
      if (target->starts_with('/')) return make_error(failure_code(Failure::LeavesFolder));
      auto parts = components(*target);
      pending.insert(pending.begin(), parts.begin(), parts.end());
      continue;
    }
    if (is_last && !make_folders)
      return Location{Descriptor(::fcntl(current(), F_DUPFD_CLOEXEC, 0)), name, folder_asked};
    if (!S_ISDIR(info.st_mode)) return make_error(is_last ? EEXIST : ENOTDIR);
    // O_DIRECTORY with O_NOFOLLOW: an entry swapped for a link since it was looked at fails here.
    Descriptor next(::openat(current(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) return make_error(errno);
    levels.push_back({std::move(next), std::move(name)});
  }
  // The walk ended on a folder it entered (or on the base itself).
  if (levels.empty()) return Location{std::move(base), std::string(), true};
  std::string name = std::move(levels.back().name);
  levels.pop_back();
  return Location{Descriptor(::fcntl(current(), F_DUPFD_CLOEXEC, 0)), std::move(name), true};
}

// Where `path` leads: the kernel resolves the folder holding the last entry, the walk does the rest
// (a link at the last name that is to be followed, folders to be made) and stands in for the kernel
// where it cannot answer.
Result<Location, int> locate(const ContainedPath& path, LastLink last, bool make_folders = false) {
  std::deque<std::string> parts = components(path.inside);
  if (make_folders || parts.empty() || parts.back() == "..") return walk(path, last, make_folders);
  auto base = open_base(path);
  if (!base) return make_error(base.error());
  std::string name = std::move(parts.back());
  parts.pop_back();
  std::string holder_path;
  for (const std::string& part : parts) holder_path += part + "/";
  Descriptor holder(open_beneath(base->get(), holder_path, O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (holder.get() < 0) {
    if (walk_instead(errno)) return walk(path, last, make_folders);
    return make_error(errno);
  }
  struct stat info {};
  if (::fstatat(holder.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return make_error(errno);
  } else if (S_ISLNK(info.st_mode) && last == LastLink::Follow) {
    return walk(path, last, make_folders);
  }
  return Location{std::move(holder), std::move(name), names_folder(path.inside)};
}

// The entry a location names, as it is (a link at its name not followed).
int stat_location(const Location& location, struct stat& info) {
  const int flags = AT_SYMLINK_NOFOLLOW | (location.name.empty() ? AT_EMPTY_PATH : 0);
  if (::fstatat(location.holder.get(), location.name.c_str(), &info, flags) != 0) return errno;
  if (location.folder_asked && !S_ISDIR(info.st_mode)) return ENOTDIR;
  return 0;
}

FileMetadata metadata_of(const struct stat& info) {
  FileMetadata metadata;
  metadata.size = static_cast<std::uint64_t>(info.st_size);
  metadata.mtime = info.st_mtim.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(info.st_mtim.tv_sec);
  metadata.is_directory = S_ISDIR(info.st_mode);
  return metadata;
}

// Opens a regular file for reading, refusing anything else before it could block the caller.
Result<Descriptor, int> open_for_reading(int folder, const char* name, int extra_flags) {
  struct stat info {};
  if (::fstatat(folder, name, &info, extra_flags & O_NOFOLLOW ? AT_SYMLINK_NOFOLLOW : 0) == 0) {
    if (const int error = regular_file_error(info); error != 0) return make_error(error);
  }
  Descriptor fd(::openat(folder, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC | extra_flags));
  if (fd.get() < 0) return make_error(errno);
  // Whatever stands at the name now is what was opened; it must still be a regular file.
  if (::fstat(fd.get(), &info) != 0) return make_error(errno);
  if (const int error = regular_file_error(info); error != 0) return make_error(error);
  return fd;
}

Result<Descriptor, int> open_for_reading(const fs::path& path) {
  if (holds_nul(path)) return make_error(EINVAL);
  return open_for_reading(AT_FDCWD, path.c_str(), 0);
}

Result<Descriptor, int> open_for_reading(const ContainedPath& path) {
  auto base = open_base(path);
  if (!base) return make_error(base.error());
  // Opened without waiting (a FIFO would wait for a writer), then refused unless a regular file.
  Descriptor fd(open_beneath(base->get(), path.inside, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() >= 0) {
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return make_error(errno);
    if (const int error = regular_file_error(info); error != 0) return make_error(error);
    return fd;
  }
  if (!walk_instead(errno)) return make_error(errno);
  auto location = locate(path, LastLink::Follow);
  if (!location) return make_error(location.error());
  struct stat info {};
  if (const int error = stat_location(*location, info); error != 0) return make_error(error);
  if (location->name.empty()) return make_error(EISDIR);
  return open_for_reading(location->holder.get(), location->name.c_str(), O_NOFOLLOW);
}

Result<std::string> read_all(Result<Descriptor, int> opened) {
  if (!opened) return make_error(os_error_text(opened.error()));
  const int fd = opened->get();
  std::string content;
  struct stat info {};
  if (::fstat(fd, &info) == 0 && info.st_size > 0) content.reserve(static_cast<std::size_t>(info.st_size));
  std::array<char, READ_PIECE_SIZE> buffer;
  const int error = read_to_end(fd, buffer, [&](std::string_view piece) { content.append(piece); });
  if (error != 0) return make_error(os_error_text(error));
  return content;
}

Status<std::error_code> read_pieces(Result<Descriptor, int> opened, std::span<char> buffer,
                                    const std::function<void(std::string_view)>& piece) {
  if (!opened) return make_error(std::error_code(opened.error(), std::generic_category()));
  ::posix_fadvise(opened->get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  if (const int error = read_to_end(opened->get(), buffer, piece); error != 0) {
    return make_error(std::error_code(error, std::generic_category()));
  }
  return ok_unit;
}

// A fresh name for the new file beside a target; it begins with a dot so that it stays out of the
// way while it exists.
std::string temporary_name() {
  std::array<unsigned char, 8> bytes{};
  if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    static std::atomic<unsigned> counter{0};
    const unsigned value = counter++ ^ static_cast<unsigned>(::getpid());
    for (std::size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<unsigned char>(value >> (i % 4 * 8));
  }
  return ".velmora-" + lower_hex(bytes) + ".tmp";
}

// Writes `content` to a new file in `folder`, flushes it and renames it over `name`.
int replace_file(int folder, const std::string& name, std::string_view content) {
  struct stat old {};
  const bool exists = ::fstatat(folder, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) return errno;
  if (exists) {
    if (S_ISLNK(old.st_mode)) return ELOOP;  // a link that could not be followed
    if (const int error = regular_file_error(old); error != 0) return error;
    // The target must take a write as it stands: one that cannot be opened for writing (a
    // read-only file) keeps its content and the write fails with the system's reason.
    Descriptor probe(::openat(folder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (probe.get() < 0) return errno;
  }
  const mode_t mode = exists ? (old.st_mode & 07777) : 0666;
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temporary = temporary_name();
    fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;
  Descriptor file(fd);
  int error = 0;
  if (exists) (void)::fchmod(file.get(), mode);  // the creation mask may have cut the old bits
  error = write_all(file.get(), content);
  // Before it replaces a file, the new content is on the disk, so that even a system crash leaves
  // the old file or the new one. A file that did not exist has nothing to lose: it is not waited on.
  if (error == 0 && exists && ::fsync(file.get()) != 0) error = errno;
  if (const int closed = file.close(); error == 0) error = closed;
  if (error == 0 && ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) error = errno;
  if (error != 0) ::unlinkat(folder, temporary.c_str(), 0);
  return error;
}

// Removes the folder `name` of `folder` with everything in it; links inside go as links.
// Removes the entry `name` of the open folder (`flags` as unlinkat takes them). An entry refused for
// lack of access is tried once more with the folder opened up to its owner's writes, and the folder
// gets its permissions back afterwards: a read-only folder keeps nothing it holds from going.
int unlink_entry(int folder, const char* name, int flags) {
  if (::unlinkat(folder, name, flags) == 0) return 0;
  if (errno != EACCES) return errno;
  // The folder may be open for lookups only (O_PATH), which allows no change of its mode.
  const Descriptor opened(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat info {};
  if (opened.get() < 0 || ::fstat(opened.get(), &info) != 0 ||
      ::fchmod(opened.get(), info.st_mode | S_IWUSR) != 0) {
    return EACCES;
  }
  const int error = ::unlinkat(folder, name, flags) == 0 ? 0 : errno;
  (void)::fchmod(opened.get(), info.st_mode & 07777);
  return error;
}

int remove_folder_tree(int folder, const std::string& name) {
  const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno;
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    const int error = errno;
    ::close(fd);
    return error;
  }
  int error = 0;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view child = entry->d_name;
    if (child != "." && child != "..") names.emplace_back(child);
  }
  for (const std::string& child : names) {
    struct stat info {};
    if (::fstatat(fd, child.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
      error = errno;
    } else if (S_ISDIR(info.st_mode)) {
      error = remove_folder_tree(fd, child);
    } else {
      error = unlink_entry(fd, child.c_str(), 0);
    }
    if (error != 0) break;
  }
  ::closedir(listing);
  if (error == 0) error = unlink_entry(folder, name.c_str(), AT_REMOVEDIR);
  return error;
}

Status<> status_of(int error) {
  if (error != 0) return make_error(os_error_text(error));
  return ok_unit;
}

}  // namespace

namespace detail {

void use_kernel_beneath(bool use) {
  kernel_beneath.store(use, std::memory_order_relaxed);
}

}  // namespace detail

std::optional<FileMetadata> query_metadata(const fs::path& path) {
  struct stat info {};
  if (holds_nul(path) || ::stat(path.c_str(), &info) != 0) return std::nullopt;
  return metadata_of(info);
}

std::optional<FileMetadata> query_metadata(const ContainedPath& path) {
  auto base = open_base(path);
  if (!base) return std::nullopt;
  const Descriptor fd(open_beneath(base->get(), path.inside, O_PATH | O_CLOEXEC));
  if (fd.get() >= 0) {
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return std::nullopt;
    return metadata_of(info);
  }
  if (!walk_instead(errno)) return std::nullopt;
  auto location = locate(path, LastLink::Follow);
  struct stat info {};
  if (!location || stat_location(*location, info) != 0) return std::nullopt;
  return metadata_of(info);
}

Result<std::string> read_whole_file(const fs::path& path) {
  return read_all(open_for_reading(path));
}

Result<std::string> read_whole_file(const ContainedPath& path) {
  return read_all(open_for_reading(path));
}

Status<> write_whole_file(const fs::path& path, std::string_view content) {
  if (holds_nul(path)) return make_error(os_error_text(EINVAL));
  // A link at the name is written through: the new file replaces the link's target.
  fs::path target = path;
  std::error_code error;
  if (fs::is_symlink(path, error)) {
    if (auto resolved = fs::canonical(path, error); !error) target = resolved;
  }
  if (!target.has_filename()) return make_error(os_error_text(EISDIR));
  const fs::path parent = target.parent_path();
  const Descriptor folder(::open(parent.empty() ? "." : parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return make_error(last_os_error_text());
  return status_of(replace_file(folder.get(), target.filename().string(), content));
}

Status<> write_whole_file(const ContainedPath& path, std::string_view content) {
  auto location = locate(path, LastLink::Follow);
  if (!location) return make_error(os_error_text(location.error()));
  if (location->name.empty() || location->folder_asked) return make_error(os_error_text(EISDIR));
  return status_of(replace_file(location->holder.get(), location->name, content));
}

Status<> touch_file(const ContainedPath& path) {
  auto location = locate(path, LastLink::Follow);
  if (!location) return make_error(os_error_text(location.error()));
  if (location->name.empty() || location->folder_asked) return make_error(os_error_text(EISDIR));
  const int folder = location->holder.get();
  const char* name = location->name.c_str();
  // Refused before it is opened, unless a regular file; opened without waiting, then looked at again.
  struct stat info {};
  if (::fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return make_error(last_os_error_text());
  if (const int error = S_ISLNK(info.st_mode) ? ELOOP : regular_file_error(info); error != 0)
    return status_of(error);
  const Descriptor file(::openat(folder, name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0) return make_error(last_os_error_text());
  if (::fstat(file.get(), &info) != 0) return make_error(last_os_error_text());
  if (const int error = regular_file_error(info); error != 0) return status_of(error);
  if (::futimens(file.get(), nullptr) != 0) return make_error(last_os_error_text());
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

bool is_network_path(const fs::path& /*path*/) {
  return false;
}

Status<> create_folders(const fs::path& path) {
  if (path.empty()) return ok_unit;
  if (holds_nul(path)) return make_error(os_error_text(EINVAL));
  // The folder test must not throw: a name too long or a loop of links fails its query too, and
  // the creation's own error is the one to report then.
  const auto is_folder = [&] {
    std::error_code ignored;
    return fs::is_directory(path, ignored);
  };
  std::error_code error;
  fs::create_directory(path, error);
  if (!error || is_folder()) return ok_unit;
  if (error != std::errc::no_such_file_or_directory) return make_error(os_error_text(error));
  const fs::path parent = path.parent_path();
  if (parent == path) return make_error(os_error_text(error));
  if (auto made = create_folders(parent); !made) return made;
  error.clear();
  fs::create_directory(path, error);
  if (!error || is_folder()) return ok_unit;
  return make_error(os_error_text(error));
}

Status<> create_folders(const ContainedPath& path) {
  if (auto made = create_folders(path.folder); !made) return made;
  auto location = locate(path, LastLink::Follow, true);
  if (!location) return make_error(os_error_text(location.error()));
  return ok_unit;
}

Status<> remove_tree(const ContainedPath& path) {
  auto location = locate(path, LastLink::Keep);
  if (!location) return make_error(os_error_text(location.error()));
  if (location->name.empty()) return make_error(os_error_text(EBUSY));  // never the folder itself
  struct stat info {};
  if (const int error = stat_location(*location, info); error != 0) return status_of(error);
  if (S_ISDIR(info.st_mode)) return status_of(remove_folder_tree(location->holder.get(), location->name));
  return status_of(unlink_entry(location->holder.get(), location->name.c_str(), 0));
}

Status<> remove_entry(const ContainedPath& path) {
  auto location = locate(path, LastLink::Keep);
  if (!location) return make_error(os_error_text(location.error()));
  if (location->name.empty()) return make_error(os_error_text(EBUSY));
  struct stat info {};
  if (const int error = stat_location(*location, info); error != 0) return status_of(error);
  const int flags = S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0;
  return status_of(unlink_entry(location->holder.get(), location->name.c_str(), flags));
}

Result<std::vector<FolderEntry>> list_folder(const ContainedPath& path) {
  auto location = locate(path, LastLink::Follow);
  if (!location) return make_error(os_error_text(location.error()));
  const char* name = location->name.empty() ? "." : location->name.c_str();
  const int fd = ::openat(location->holder.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return make_error(last_os_error_text());
  DIR* listing = ::fdopendir(fd);
  if (listing == nullptr) {
    const int error = errno;
    ::close(fd);
    return make_error(os_error_text(error));
  }
  std::vector<FolderEntry> entries;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view child = entry->d_name;
    if (child == "." || child == "..") continue;
    FolderEntry item;
    item.name = child;
    struct stat info {};
    if (::fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISDIR(info.st_mode)) {
        item.kind = FolderEntry::Kind::Folder;
      } else if (S_ISREG(info.st_mode)) {
        item.kind = FolderEntry::Kind::File;
      } else if (S_ISLNK(info.st_mode)) {
        item.kind = FolderEntry::Kind::Link;
        // Only what the link leads to is looked at; nothing outside is opened or changed.
        struct stat target {};
        item.link_to_folder = ::fstatat(fd, entry->d_name, &target, 0) == 0 && S_ISDIR(target.st_mode);
      }
    }
    entries.push_back(std::move(item));
  }
  ::closedir(listing);
  return entries;
}

Status<> remove_file(const fs::path& path) {
  if (holds_nul(path)) return make_error(os_error_text(EINVAL));
  if (::unlink(path.c_str()) != 0) return make_error(last_os_error_text());
  return ok_unit;
}

// ---- ContainedView ----

struct ContainedView::State {
  std::filesystem::path folder;
  std::optional<Descriptor> base;  // opened on first use
  int base_error = 0;
  // The folders holding the paths looked at so far, by their "inside" text: an open descriptor, or
  // the error that resolving the folder met (every path beneath it meets it too).
  struct Holder {
    int fd = -1;
    int error = 0;
  };
  detail::OpenFolders<Holder, Descriptor> folders;

  // The folder holding the last name of `inside` and that name; none when the path is not of the
  // plain form "folder/.../name" (or "name") that the view answers itself.
  std::optional<std::pair<Holder, std::string_view>> holder_of(std::string_view inside) {
    const auto split = detail::split_last_name(inside, "/");
    if (!split) return std::nullopt;
    if (!base && base_error == 0) {
      auto opened = open_base(ContainedPath{folder, std::string()});
      if (opened) {
        base.emplace(std::move(opened).value());
      } else {
        base_error = opened.error();
      }
    }
    if (!base) return std::pair{Holder{-1, base_error}, split->name};
    if (!split->folder) return std::pair{Holder{base->get(), 0}, split->name};
    const Holder* held = folders.find_or_open(
        *split->folder, [&](std::string_view parent, auto keep) -> std::optional<Holder> {
          Descriptor fd(open_beneath(base->get(), std::string(parent), O_PATH | O_DIRECTORY | O_CLOEXEC));
          Holder holder;
          if (fd.get() >= 0) {
            holder.fd = fd.get();
            keep(std::move(fd));
          } else {
            holder.error = errno;
            if (walk_instead(holder.error)) return std::nullopt;  // the single-path operation decides
          }
          return holder;
        });
    if (!held) return std::nullopt;
    return std::pair{*held, split->name};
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
  if (holder->first.fd < 0) return std::nullopt;
  struct stat info {};
  const std::string name(holder->second);
  if (::fstatat(holder->first.fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  if (S_ISLNK(info.st_mode)) return single();  // followed while it stays inside
  return metadata_of(info);
}

Status<std::error_code> ContainedView::read_file_pieces(std::string_view inside, std::span<char> buffer,
                                                        const std::function<void(std::string_view)>& piece) {
  const auto single = [&] {
    return platform::read_file_pieces(ContainedPath{state_->folder, std::string(inside)}, buffer, piece);
  };
  const auto holder = state_->holder_of(inside);
  if (!holder) return single();
  if (holder->first.fd < 0) return make_error(std::error_code(holder->first.error, std::generic_category()));
  const std::string name(holder->second);
  // Opened without waiting (a FIFO would wait for a writer), then refused unless a regular file; a
  // link at the name is left to the single-path read, which follows it while it stays inside.
  Descriptor fd(
      ::openat(holder->first.fd, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ELOOP) return single();
    return make_error(std::error_code(errno, std::generic_category()));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return make_error(std::error_code(errno, std::generic_category()));
  if (const int error = regular_file_error(info); error != 0)
    return make_error(std::error_code(error, std::generic_category()));
  // A file that fits the buffer is read at once, and its end known by its size: telling the
  // system of a sequential read of it, or reading once more to meet the end, would only cost a call.
  if (static_cast<std::uint64_t>(info.st_size) < buffer.size()) {
    if (const int error = read_to_end(fd.get(), buffer, piece, static_cast<std::uint64_t>(info.st_size));
        error != 0)
      return make_error(std::error_code(error, std::generic_category()));
    return ok_unit;
  }
  return read_pieces(std::move(fd), buffer, piece);
}

}  // namespace velmora::platform
