#include "content/game_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "velmora/os_error.h"

namespace velmora::content {

namespace {

std::error_code last_error() {
  return {errno, std::generic_category()};
}

std::error_code invalid_argument() {
  return std::make_error_code(std::errc::invalid_argument);
}

// Creates `folder` and its missing parents the way mkdir does it, one level at a time: a folder
// already there (or a link to one) is fine, and anything else in the way is the system's own
// error for it.
std::error_code create_folder_tree(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directory(folder, error);
  if (error != std::errc::no_such_file_or_directory) return error;
  const std::filesystem::path parent = parent_folder(folder);
  if (parent.empty() || parent == folder) return error;
  if (const std::error_code parent_error = create_folder_tree(parent)) return parent_error;
  error.clear();
  std::filesystem::create_directory(folder, error);
  return error;
}

}  // namespace

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

Status<std::error_code> FileDescriptor::close() {
  if (::close(std::exchange(fd_, -1)) != 0) return make_error(last_error());
  return ok_unit;
}

bool holds_nul(const std::filesystem::path& path) {
  return path.native().find('\0') != std::filesystem::path::string_type::npos;
}

std::filesystem::path join_game_path(std::string_view game_folder, std::string_view manifest_path) {
  std::string relative(manifest_path);
  std::replace(relative.begin(), relative.end(), '\\', '/');
  return std::filesystem::path(game_folder) / relative;
}

std::optional<FileMetadata> query_metadata(const std::filesystem::path& path) {
  struct stat info {};
  if (holds_nul(path) || ::stat(path.c_str(), &info) != 0) return std::nullopt;
  FileMetadata metadata;
  metadata.size = static_cast<std::uint64_t>(info.st_size);
  metadata.mtime = info.st_mtim.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(info.st_mtim.tv_sec);
  metadata.is_directory = S_ISDIR(info.st_mode);
  return metadata;
}

Result<std::string, std::error_code> read_whole_file(const std::filesystem::path& path) {
  if (holds_nul(path)) return make_error(invalid_argument());
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return make_error(last_error());
  std::string content;
  struct stat info {};
  if (::fstat(fd.get(), &info) == 0 && info.st_size > 0)
    content.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return make_error(last_error());
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

Status<std::error_code> write_whole_file(const std::filesystem::path& path, std::string_view content) {
  if (holds_nul(path)) return make_error(invalid_argument());
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return make_error(last_error());
  std::size_t written = 0;
  while (written < content.size()) {
    const ssize_t put = ::write(fd.get(), content.data() + written, content.size() - written);
    if (put < 0) {
      if (errno == EINTR) continue;
      return make_error(last_error());
    }
    written += static_cast<std::size_t>(put);
  }
  return fd.close();
}

void remove_target(const std::filesystem::path& path, bool is_directory) {
  if (holds_nul(path)) return;
  std::error_code ignored;
  if (is_directory) {
    std::filesystem::remove_all(path, ignored);
  } else {
    std::filesystem::remove(path, ignored);
  }
}

Status<> create_game_folder(std::string_view game_folder) {
  if (game_folder.empty()) return ok_unit;
  const std::filesystem::path folder(game_folder);
  if (holds_nul(folder)) return make_error(os_error_text(invalid_argument()));
  if (const std::error_code error = create_folder_tree(folder)) return make_error(os_error_text(error));
  return ok_unit;
}

std::filesystem::path parent_folder(const std::filesystem::path& path) {
  std::filesystem::path trimmed = path;
  while (trimmed.has_relative_path() && (trimmed.filename().empty() || trimmed.filename() == ".")) {
    trimmed = trimmed.parent_path();
  }
  return trimmed.parent_path();
}

void create_parent_folders(const std::filesystem::path& path) {
  const auto parent = parent_folder(path);
  if (parent.empty() || holds_nul(parent)) return;
  (void)create_folder_tree(parent);
}

}  // namespace velmora::content
