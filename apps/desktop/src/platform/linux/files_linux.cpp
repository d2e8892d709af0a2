#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>

#include "platform/files.h"
#include "platform/linux/descriptor.h"
#include "velmora/os_error.h"

namespace velmora::platform {

namespace fs = std::filesystem;

namespace {

using detail::Descriptor;
using detail::read_to_end;
using detail::write_all;

constexpr std::size_t READ_PIECE_SIZE = 64 * 1024;

}  // namespace

bool holds_nul(const fs::path& path) {
  return path.native().find('\0') != fs::path::string_type::npos;
}

std::optional<FileMetadata> query_metadata(const fs::path& path) {
  struct stat info {};
  if (holds_nul(path) || ::stat(path.c_str(), &info) != 0) return std::nullopt;
  FileMetadata metadata;
  metadata.size = static_cast<std::uint64_t>(info.st_size);
  metadata.mtime = info.st_mtim.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(info.st_mtim.tv_sec);
  metadata.is_directory = S_ISDIR(info.st_mode);
  return metadata;
}

bool is_present(const fs::path& path) {
  return query_metadata(path).has_value();
}

Result<std::string> read_whole_file(const fs::path& path) {
  if (holds_nul(path)) return make_error(os_error_text(EINVAL));
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return make_error(last_os_error_text());
  std::string content;
  struct stat info {};
  if (::fstat(fd.get(), &info) == 0 && info.st_size > 0)
    content.reserve(static_cast<std::size_t>(info.st_size));
  std::array<char, READ_PIECE_SIZE> buffer;
  const int error = read_to_end(fd.get(), buffer, [&](std::string_view piece) { content.append(piece); });
  if (error != 0) return make_error(os_error_text(error));
  return content;
}

Status<> write_whole_file(const fs::path& path, std::string_view content) {
  if (holds_nul(path)) return make_error(os_error_text(EINVAL));
  Descriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return make_error(last_os_error_text());
  if (const int error = write_all(fd.get(), content); error != 0) return make_error(os_error_text(error));
  if (const int error = fd.close(); error != 0) return make_error(os_error_text(error));
  return ok_unit;
}

Status<std::error_code> read_file_pieces(const fs::path& path, std::span<char> buffer,
                                         const std::function<void(std::string_view)>& piece) {
  if (holds_nul(path)) return make_error(std::make_error_code(std::errc::invalid_argument));
  const Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return make_error(std::error_code(errno, std::generic_category()));
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  if (const int error = read_to_end(fd.get(), buffer, piece); error != 0) {
    return make_error(std::error_code(error, std::generic_category()));
  }
  return ok_unit;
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

}  // namespace velmora::platform
