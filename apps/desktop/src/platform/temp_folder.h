// The user's temporary folder, in a form that only the user can write to, and files of fixed names
// created there without following anything planted at that name.
//
// The folder is "velmora-<uid>" under the system temporary folder ($TMPDIR, else /tmp), created
// with mode 0700 when missing; a caller may name a runtime folder to prefer when it is a real
// folder of this user with mode 0700. The environment's $XDG_RUNTIME_DIR is not preferred: it is a
// small memory-backed file system on most systems, and the game bundle alone is gigabytes. A folder
// that is a link, belongs to someone else or could have been written to by others is refused,
// never used; our own "velmora-<uid>" with a wider mode that still keeps others from writing (0755)
// is tightened to 0700 and used.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/result.h"

namespace velmora::platform {

// Where the temporary folder is looked for; `from_environment()` reads the process environment.
struct TempFolderSources {
  std::optional<std::filesystem::path>
      runtime_folder;                 // preferred when private; not taken from the environment
  std::filesystem::path system_temp;  // $TMPDIR, else /tmp

  static TempFolderSources from_environment();
};

// The private temporary folder named by the sources, created when needed. Errors are the system's
// error text, or a text naming a folder that is refused.
Result<std::filesystem::path> user_temp_folder(const TempFolderSources& sources);
Result<std::filesystem::path> user_temp_folder();

// What a private file will hold: data only the user reads and writes (0600 on Linux), or a
// program the user may also run (0700).
enum class PrivateFileUse { Data, Program };

// A file open for writing; closed when dropped. Write errors are the system's error text.
class PrivateFile {
 public:
  PrivateFile(PrivateFile&& other) noexcept;
  PrivateFile& operator=(PrivateFile&& other) noexcept;
  PrivateFile(const PrivateFile&) = delete;
  PrivateFile& operator=(const PrivateFile&) = delete;
  ~PrivateFile();

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

  // Writes all of `bytes`, retrying short writes.
  Status<std::string> write_all(std::string_view bytes);
  // Closes the file, reporting a failure of the close (which may carry a delayed write error).
  Status<std::string> close();

 private:
  friend Result<PrivateFile> create_private_file(const std::filesystem::path&, std::string_view,
                                                 PrivateFileUse);
  PrivateFile(std::intptr_t handle, std::filesystem::path path) : handle_(handle), path_(std::move(path)) {}

  std::intptr_t handle_ = -1;  // file descriptor (Linux) or HANDLE (Windows); -1 when closed
  std::filesystem::path path_;
};

// Creates the file `name` (a plain name, no folder part) in `folder`, replacing any earlier entry of
// that name: the old entry is unlinked (a planted link is removed, its target left alone) and a new
// file is created exclusively, without following links. The folder must be private to the user
// (checked on the open folder itself). `use` sets the new file's permissions.
Result<PrivateFile> create_private_file(const std::filesystem::path& folder, std::string_view name,
                                        PrivateFileUse use = PrivateFileUse::Data);

}  // namespace velmora::platform
