#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "platform/linux/descriptor.h"
#include "platform/temp_folder.h"
#include "velmora/os_error.h"

namespace velmora::platform {

namespace {

constexpr mode_t PRIVATE_FOLDER_MODE = 0700;

std::string refused_text(const std::filesystem::path& folder) {
  return "Temporary folder " + folder.string() + " is not private to this user";
}

bool is_private(const struct stat& info) {
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 07777) == PRIVATE_FOLDER_MODE;
}

// A folder of this user whose mode is not the private one but that nobody else could ever write
// to (a wider mode such as 0755, or one the creation mask narrowed): nothing can have been planted
// in it, so tightening it to 0700 makes it private.
bool can_be_made_private(const struct stat& info) {
  return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & 07777) != PRIVATE_FOLDER_MODE && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Opens the folder itself (a link at its place is not followed) and checks that it is a folder of
// this user that nobody else may enter; with `heal`, one that can be made private is made so.
// Answers the open descriptor.
Result<int> open_private_folder(const std::filesystem::path& folder, bool heal = false) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int code = errno;
    // ELOOP / ENOTDIR: something other than a folder sits at that name.
    if (code == ELOOP || code == ENOTDIR) return make_error(refused_text(folder));
    return make_error(os_error_text(code));
  }
  struct stat info {};
  if (::fstat(fd, &info) == 0 && heal && can_be_made_private(info)) {
    if (::fchmod(fd, PRIVATE_FOLDER_MODE) != 0 || ::fstat(fd, &info) != 0) info = {};
  }
  if (!is_private(info)) {
    ::close(fd);
    return make_error(refused_text(folder));
  }
  return fd;
}

std::optional<std::filesystem::path> absolute_from_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::filesystem::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace

TempFolderSources TempFolderSources::from_environment() {
  TempFolderSources sources;
  sources.system_temp = absolute_from_env("TMPDIR").value_or("/tmp");
  return sources;
}

Result<std::filesystem::path> user_temp_folder(const TempFolderSources& sources) {
  if (sources.runtime_folder) {
    if (auto fd = open_private_folder(*sources.runtime_folder); fd) {
      ::close(*fd);
      return *sources.runtime_folder;
    }
  }

  const std::filesystem::path folder = sources.system_temp / ("velmora-" + std::to_string(::geteuid()));
  if (::mkdir(folder.c_str(), PRIVATE_FOLDER_MODE) != 0 && errno != EEXIST) {
    return make_error(last_os_error_text());
  }
  // Also makes a new folder usable by its owner when the creation mask took bits away.
  auto fd = open_private_folder(folder, true);
  if (!fd) return make_error(std::move(fd.error()));
  ::close(*fd);
  return folder;
}

Result<std::filesystem::path> user_temp_folder() {
  return user_temp_folder(TempFolderSources::from_environment());
}

PrivateFile::PrivateFile(PrivateFile&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

PrivateFile& PrivateFile::operator=(PrivateFile&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

PrivateFile::~PrivateFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

Status<std::string> PrivateFile::write_all(std::string_view bytes) {
  if (handle_ < 0) return make_error(os_error_text(EBADF));
  if (const int error = detail::write_all(static_cast<int>(handle_), bytes); error != 0)
    return make_error(os_error_text(error));
  return ok_unit;
}

Status<std::string> PrivateFile::close() {
  if (handle_ < 0) return ok_unit;
  if (const int error = detail::close_descriptor(static_cast<int>(std::exchange(handle_, -1))); error != 0) {
    return make_error(os_error_text(error));
  }
  return ok_unit;
}

Result<PrivateFile> create_private_file(const std::filesystem::path& folder, std::string_view name,
                                        PrivateFileUse use) {
  const mode_t mode = use == PrivateFileUse::Program ? 0700 : 0600;
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
    return make_error(os_error_text(EINVAL));
  }
  auto folder_fd = open_private_folder(folder);
  if (!folder_fd) return make_error(std::move(folder_fd.error()));
  const detail::Descriptor dir(*folder_fd);
  const std::string file_name(name);

  // Unlink first: a link planted at the name goes away without its target being touched, and the
  // exclusive create below can then never open anything that was already there.
  if (::unlinkat(dir.get(), file_name.c_str(), 0) != 0 && errno != ENOENT)
    return make_error(last_os_error_text());
  const int fd =
      ::openat(dir.get(), file_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return make_error(last_os_error_text());
  return PrivateFile(fd, folder / file_name);
}

}  // namespace velmora::platform
