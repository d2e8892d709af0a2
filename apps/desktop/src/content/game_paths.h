// File-system steps of the content commands on top of the platform's file operations
// (platform/files.h): joining manifest paths to the game folder and creating the folder that holds
// a path. Every path stays inside the game folder: a link leading out of it fails the operation as
// an unreadable or unwritable file does.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"

namespace velmora::content {

// A manifest path inside the game folder. Both "/" and the backslash separate components in a
// manifest path.
platform::ContainedPath join_game_path(std::string_view game_folder, std::string_view manifest_path);
// The manifest path as the "inside" part of that contained path ("/" between components).
std::string game_relative_path(std::string_view manifest_path);

// The folder that holds `path`: trailing separators and "." names are no level of their own, so
// the folder holding "a/" is the game folder, never "a".
platform::ContainedPath parent_folder(const platform::ContainedPath& path);

// Creates the parent folder of `path` with every missing parent; failures are ignored.
void create_parent_folders(const platform::ContainedPath& path);

}  // namespace velmora::content
