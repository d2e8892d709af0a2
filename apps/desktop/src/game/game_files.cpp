#include "game/game_files.h"

#include <filesystem>
#include <system_error>

#include "platform/files.h"
#include "velmora/os_error.h"

namespace velmora::game {

namespace fs = std::filesystem;

namespace {

// Removes one entry without following it (a file, a link, or an empty folder). An entry refused
// for lack of access is tried once more with write access granted: Windows keeps a read-only flag
// on the entry itself, POSIX systems decide by the containing folder's permissions, so both are
// opened up for the retry and the folder gets its permissions back afterwards.
std::error_code remove_entry(const fs::path& path) {
  std::error_code error;
  fs::remove(path, error);
  if (error != std::errc::permission_denied) return error;

  const fs::path parent = path.has_parent_path() ? path.parent_path() : fs::path(".");
  std::error_code ignored;
  const fs::file_status parent_status = fs::status(parent, ignored);
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add | fs::perm_options::nofollow, ignored);
  fs::permissions(parent, fs::perms::owner_write, fs::perm_options::add, ignored);
  error.clear();
  fs::remove(path, error);
  if (parent_status.permissions() != fs::perms::unknown) {
    fs::permissions(parent, parent_status.permissions(), fs::perm_options::replace, ignored);
  }
  return error;
}

// Removes a folder with everything in it; links inside are removed as links, never followed.
std::error_code remove_tree(const fs::path& folder) {
  struct Child {
    fs::path path;
    bool is_folder;
  };
  std::vector<Child> children;
  std::error_code error;
  for (fs::directory_iterator it(folder, error); !error && it != fs::directory_iterator();
       it.increment(error)) {
    std::error_code type_error;
    const bool is_folder = fs::is_directory(it->symlink_status(type_error));
    children.push_back({it->path(), is_folder && !type_error});
  }
  if (error) return error;
  for (const Child& child : children) {
    if (const std::error_code failed = child.is_folder ? remove_tree(child.path) : remove_entry(child.path)) {
      return failed;
    }
  }
  return remove_entry(folder);
}

}  // namespace

void write_json(json::Writer& writer, const GameFilesStatus& status) {
  writer.begin_object();
  writer.key("is_installed").boolean(status.is_installed);
  writer.key("has_prohibited_scripts").boolean(status.has_prohibited_scripts);
  writer.key("prohibited_files").strings(status.prohibited_files);
  writer.end_object();
}

std::vector<std::string> find_prohibited_scripts(const std::string& game_folder) {
  const fs::path game(game_folder);
  std::vector<std::string> found;
  for (const std::string_view name : PROHIBITED_SCRIPT_NAMES) {
    if (platform::is_present(game / name)) found.emplace_back(name);
  }
  return found;
}

GameFilesStatus check_game_files(const std::string& game_folder) {
  const fs::path game(game_folder);
  GameFilesStatus status;
  status.is_installed = platform::is_present(game / "gta_sa.exe") && platform::is_present(game / "samp.dll");
  status.prohibited_files = find_prohibited_scripts(game_folder);
  status.has_prohibited_scripts = !status.prohibited_files.empty();
  return status;
}

Status<> clean_prohibited_scripts(const std::string& game_folder) {
  const fs::path game(game_folder);
  for (const std::string& name : find_prohibited_scripts(game_folder)) {
    const fs::path path = game / name;
    std::error_code error;
    const fs::file_status target = fs::status(path, error);
    if (error || target.type() == fs::file_type::not_found) continue;  // gone since the search
    const bool is_link = fs::is_symlink(fs::symlink_status(path, error));
    const std::error_code failed =
        fs::is_directory(target) && !is_link ? remove_tree(path) : remove_entry(path);
    if (failed) return make_error(os_error_text(failed));
  }
  return ok_unit;
}

}  // namespace velmora::game
