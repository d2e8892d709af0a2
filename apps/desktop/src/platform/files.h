// Files and folders as the commands use them: the presence test and metadata query, whole-file
// reads and writes, a file read piece by piece, and folder creation with missing parents. A failure
// carries the system's own error: its text ("<the system's message> (os error N)") for the
// whole-file and folder operations, its code for the piecewise read, whose callers tell errors
// apart. The comments below name what went wrong; the wording and number are the backend's.
//
// The kinds of failure named below are those of failure.h; each reads as the backend's system
// words it (`failure_text`).
//
// The system reads a path only up to its first NUL, so such a path would name another file or
// folder than the one given: every operation here refuses it (InvalidName) or counts it as absent.
//
// Only regular files are read or written: a folder fails with IsAFolder, and a FIFO, socket or
// device is refused without being waited on (NotAFile). A write never leaves a file half-written:
// the content goes to a new file beside the target, which is then renamed over it.
//
// Every operation also comes for a `ContainedPath`, a path that must stay inside a folder (a game
// file inside the game folder): links on the way are followed while they stay inside, and one that
// leads out fails the operation as an unreadable or unwritable file does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/failure.h"
#include "velmora/result.h"

namespace velmora::platform {

bool holds_nul(const std::filesystem::path& path);

// A path inside a folder that no operation on it may leave. `folder` is found as the system finds
// any path (it may be a link itself; an empty one is the current folder). `inside` is relative,
// "/" separating its components ("." and empty ones are no level of their own; a trailing "/" or
// "." asks for a folder), and is resolved one component at a time beneath `folder`: a link is
// followed while it stays inside, while one that leads out, by an absolute target or by ".." above
// `folder`, fails the operation with LeavesFolder. An empty `inside` names `folder` itself. (On Windows the
// same holds for junctions and other reparse points.)
struct ContainedPath {
  std::filesystem::path folder;
  std::string inside;

  // The entry `name` inside this path's folder.
  [[nodiscard]] ContainedPath child(std::string_view name) const;
};

struct FileMetadata {
  std::uint64_t size = 0;
  std::uint64_t mtime = 0;  // whole seconds since the Unix epoch, 0 before it
  bool is_directory = false;
};

// Metadata of `path`, following links; nullopt when the query fails for any reason.
std::optional<FileMetadata> query_metadata(const std::filesystem::path& path);
std::optional<FileMetadata> query_metadata(const ContainedPath& path);

// The metadata query for the path, following links, succeeds (a dangling link is absent).
bool is_present(const std::filesystem::path& path);

// Whether `path` by its form names a place on another computer: on Windows a network path
// ("\\server\share\...", "//server/share/...", "\\?\UNC\...", or a relative path from a
// working folder that is one). A drive letter the user mapped to a share is not; nothing on Linux,
// whose paths are all of this computer. Only the text is read: nothing is looked up.
bool is_network_path(const std::filesystem::path& path);
bool is_present(const ContainedPath& path);

// The whole content of a file as raw bytes.
Result<std::string> read_whole_file(const std::filesystem::path& path);
Result<std::string> read_whole_file(const ContainedPath& path);

// Makes `content` the whole content of the file: written to a new file in the same folder, then
// renamed over the target (after flushing it to the disk when it replaces a file), so that the
// target holds its old content or the new one whatever happens meanwhile (a crash, a full disk).
// The new file keeps the old one's permissions. A target that exists but could not be opened
// for writing (a read-only file) fails with the system's text for that; a link at the name is
// written through (the link stays).
Status<> write_whole_file(const std::filesystem::path& path, std::string_view content);
Status<> write_whole_file(const ContainedPath& path, std::string_view content);

// Sets the modification time of the regular file at the path to now, as writing it would, without
// changing its content. A file that could not be opened for writing fails as a write would.
Status<> touch_file(const ContainedPath& path);

// Reads the file from start to end in pieces of at most `buffer.size()` bytes (`buffer` must not be
// empty), handing each piece to `piece` as it arrives.
Status<std::error_code> read_file_pieces(const std::filesystem::path& path, std::span<char> buffer,
                                         const std::function<void(std::string_view)>& piece);
Status<std::error_code> read_file_pieces(const ContainedPath& path, std::span<char> buffer,
                                         const std::function<void(std::string_view)>& piece);

// Many paths of one contained folder looked at in a row, as the delta check and the check pass of
// verify and repair do: the folder, and each folder holding one of the paths, is resolved once by
// the rules of ContainedPath and kept open, so that every further path in it costs one lookup in
// an open folder, as a folder walk such as `find` does. A link at a path's last name, and anything
// else out of the ordinary, goes the way of the single-path operations above, which answer the
// same. The view sees the folders as they were when it first resolved them: it serves passes that
// neither move nor remove folders meanwhile. One view per thread.
class ContainedView {
 public:
  explicit ContainedView(std::filesystem::path folder);
  ContainedView(ContainedView&&) noexcept;
  ContainedView& operator=(ContainedView&&) noexcept;
  ContainedView(const ContainedView&) = delete;
  ContainedView& operator=(const ContainedView&) = delete;
  ~ContainedView();

  // As the functions of the same names for ContainedPath{folder, inside}.
  std::optional<FileMetadata> query_metadata(std::string_view inside);
  bool is_present(std::string_view inside);
  Status<std::error_code> read_file_pieces(std::string_view inside, std::span<char> buffer,
                                           const std::function<void(std::string_view)>& piece);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Creates the folder and every missing parent the way mkdir does it, one level at a time. A folder
// already there (or a link to one) is success, and so is the empty path; anything else in the way
// fails with the system's text for it: AlreadyExists for a file at the folder's own name,
// NotAFolder for a file among its parents.
Status<> create_folders(const std::filesystem::path& path);
// The contained path's folder as above, then every missing folder of `inside` beneath it.
Status<> create_folders(const ContainedPath& path);

// Removes the entry the contained path names without following a link at its name (the link goes):
// a folder with everything in it (links inside removed as links), or a single entry. Read-only
// entries go as well: an entry refused for lack of access is tried once more with write access to
// it granted (on Linux its folder's, on Windows the entry's own read-only flag), and what was opened
// up that way gets its permissions back.
Status<> remove_tree(const ContainedPath& path);

// Removes one entry without following a link at its name: a file, a link, or a folder that is
// empty (a folder that is not fails). Read-only entries go as with remove_tree.
Status<> remove_entry(const ContainedPath& path);

// One entry of a folder listing, as the entry itself is (a link is not followed for `kind`).
struct FolderEntry {
  enum class Kind { Folder, File, Link, Other };
  std::string name;
  Kind kind = Kind::Other;
  bool link_to_folder = false;  // a link whose target (wherever it lies) is a folder
};

// The entries of the folder (without "." and ".."), in the order the system lists them.
Result<std::vector<FolderEntry>> list_folder(const ContainedPath& path);

// Deletes a file (or a link); a folder at that path is not removed and fails.
Status<> remove_file(const std::filesystem::path& path);

}  // namespace velmora::platform
