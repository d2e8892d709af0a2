// The user's temporary folder, in a form that only the user can write to, and files of fixed names
// created there without following anything planted at that name.
//
// The folder is "velmora-<user>" under the system's temporary folder, made private to the user when
// missing:
//   - Linux: "velmora-<uid>" under $TMPDIR, else /tmp, mode 0700. A caller may name a runtime folder
//     to prefer when it is a real folder of this user with mode 0700. The environment's
//     $XDG_RUNTIME_DIR is not preferred: it is a small memory-backed file system on most systems,
//     and the game bundle alone is gigabytes.
//   - Windows: "velmora-<user SID>" under the folder GetTempPathW names, owned by the user, with a
//     protected DACL granting the user alone (SYSTEM and the Administrators, who may do anything
//     on the machine anyway, do not make a folder unfit).
// A folder that is a link (a reparse point), belongs to someone else or could have been written to
// by others is refused, never used; our own folder that others may only read and enter (0755, a
// DACL entry that only reads) is tightened to the user alone and used.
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
  std::filesystem::path system_temp;  // $TMPDIR, else /tmp; GetTempPathW on Windows

  static TempFolderSources from_environment();
};

// The private temporary folder named by the sources, created when needed. Errors are the system's
// error text, or a text naming a folder that is refused.
Result<std::filesystem::path> user_temp_folder(const TempFolderSources& sources);
Result<std::filesystem::path> user_temp_folder();

// What a private file will hold: data only the user reads and writes (0600 on Linux, the user
// alone in its DACL without execute on Windows), or a program the user may also run (0700, or
// with execute).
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
// that name: the old entry is removed (a planted link or reparse point goes, its target left alone;
// a folder there is refused as `Failure::IsAFolder`) and a new file is created exclusively, without
// following links, relative to the open folder. The folder must be private to the user (checked on
// the open folder itself). `use` sets the new file's permissions. A name that is empty, "." or
// "..", or holds a separator, is refused as `Failure::InvalidName`.
Result<PrivateFile> create_private_file(const std::filesystem::path& folder, std::string_view name,
                                        PrivateFileUse use = PrivateFileUse::Data);

}  // namespace velmora::platform
