// Files and folders as the commands use them: the presence test and metadata query, whole-file
// reads and writes, a file read piece by piece, and folder creation with missing parents. A failure
// carries the system's own error: its text ("No such file or directory (os error 2)") for the
// whole-file and folder operations, its code for the piecewise read, whose callers tell errors
// apart.
//
// The system reads a path only up to its first NUL, so such a path would name another file or
// folder than the one given: every operation here refuses it ("Invalid argument (os error 22)") or
// counts it as absent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include "velmora/result.h"

namespace velmora::platform {

bool holds_nul(const std::filesystem::path& path);

struct FileMetadata {
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;  // whole seconds since the Unix epoch, 0 before it
  bool is_directory = false;
};

// Metadata of `path`, following links; nullopt when the query fails for any reason.
std::optional<FileMetadata> query_metadata(const std::filesystem::path& path);

// The metadata query for the path, following links, succeeds (a dangling link is absent).
bool is_present(const std::filesystem::path& path);

// The whole content of a file as raw bytes.
Result<std::string> read_whole_file(const std::filesystem::path& path);

// Creates the file or truncates it in place (no temporary name) and writes `content` as its whole
// content; a failure of the final close (a delayed write error) is reported too.
Status<> write_whole_file(const std::filesystem::path& path, std::string_view content);

// Reads the file from start to end in pieces of at most `buffer.size()` bytes (`buffer` must not be
// empty), handing each piece to `piece` as it arrives.
Status<std::error_code> read_file_pieces(const std::filesystem::path& path, std::span<char> buffer,
                                         const std::function<void(std::string_view)>& piece);

// Creates the folder and every missing parent the way mkdir does it, one level at a time. A folder
// already there (or a link to one) is success, and so is the empty path; anything else in the way
// fails with the system's text for it: "File exists" for a file at the folder's own name, "Not a
// directory" for a file among its parents.
Status<> create_folders(const std::filesystem::path& path);

}  // namespace velmora::platform
