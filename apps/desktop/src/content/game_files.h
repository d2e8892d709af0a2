// File-system steps shared by the content commands: joining manifest paths to the game folder,
// metadata queries, whole-file reads and writes, and removals.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "velmora/result.h"

namespace velmora::content {

// Owns a file descriptor and closes it when the scope ends, whatever the road out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();
  int get() const { return fd_; }
  // Closes now and reports the outcome of close().
  Status<std::error_code> close();

 private:
  int fd_;
};

// The system reads a path only up to its first NUL, so such a path would name another file or
// folder than the one given: every helper below refuses it (EINVAL) or counts it as absent.
bool holds_nul(const std::filesystem::path& path);

// The game folder joined with a manifest path. Both "/" and the backslash separate components
// in a manifest path; here they become the system's separator.
std::filesystem::path join_game_path(std::string_view game_folder, std::string_view manifest_path);

struct FileMetadata {
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;  // whole seconds since the Unix epoch, 0 before it
  bool is_directory = false;
};

// Metadata of `path`, following links; nullopt when the query fails for any reason.
std::optional<FileMetadata> query_metadata(const std::filesystem::path& path);

Result<std::string, std::error_code> read_whole_file(const std::filesystem::path& path);

// A downloaded body seen as the bytes of a file.
inline std::string_view as_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Creates the file or replaces its content in place (no temporary name).
Status<std::error_code> write_whole_file(const std::filesystem::path& path, std::string_view content);

// Removes a folder with everything in it, or a single file; failures are ignored.
void remove_target(const std::filesystem::path& path, bool is_directory);

// Creates the game folder with every missing parent (an existing folder, or an empty path, is
// fine); the error is the operating system's text ("... (os error N)") for whatever stands in the
// way: "File exists" for a file at the folder's own name, "Not a directory" for one among its
// parents.
Status<> create_game_folder(std::string_view game_folder);

// The folder that holds `path`: trailing separators and "." names are no level of their own, so
// the folder holding "game/a/" is "game", never "game/a".
std::filesystem::path parent_folder(const std::filesystem::path& path);

// Creates the parent folder of `path` with every missing parent; failures are ignored.
void create_parent_folders(const std::filesystem::path& path);

}  // namespace velmora::content
