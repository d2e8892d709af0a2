// The ways one backend has of doing a thing whose result the contract fixes; the contract tests
// run once for each. Every backend's test support defines these.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora::platform::testing {

// The ways of resolving a contained path, the backend's default first; names are test names.
std::vector<std::string> contained_path_resolutions();
// Makes the named way the one every contained operation of this process uses from now on.
void use_contained_path_resolution(const std::string& name);

// The kinds of link a test lays out: a symbolic link (to a file or to a folder; its target as
// given, relative to the link's folder or absolute), and a junction, which leads to an absolute
// folder (a junction on Windows; a symbolic link to the folder where the system has no junctions).
enum class LinkKind { ToFile, ToFolder, Junction };

// Makes the link `at` leading to `target`: nothing when done, else why the system made none.
std::optional<std::string> make_link(LinkKind kind, const std::filesystem::path& target,
                                     const std::filesystem::path& at);
// Removes a link that make_link made, the link alone (whatever it leads to is left as it is).
void remove_link(const std::filesystem::path& at);
// `at` is a link (as the link itself is, not followed).
bool is_link(const std::filesystem::path& at);
// Why the files service refuses to remove the links make_link makes, where it must: the system
// follows them unseen and would remove what they lead to instead (Wine); nothing elsewhere.
std::optional<std::string> links_removed_as_their_targets();

}  // namespace velmora::platform::testing
