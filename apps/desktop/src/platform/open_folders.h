// The folders a contained view keeps open for a pass over many paths, shared by the backends: a
// path split into the folder holding its last name and that name, and each such folder resolved
// once by its text, kept while the view holds few enough. Each backend opens a folder its own way.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velmora::platform::detail {

// A path inside a folder split at its last separator: the text of the folder holding the last name
// (none when the path has no separator; empty when it has one only at its start) and that name.
struct SplitPath {
  std::optional<std::string_view> folder;
  std::string_view name;
};

// Splits `inside` at the last of `separators`; none when it is not of the plain form
// "folder/.../name" (or "name") that a view answers itself: an empty, "." or ".." last name, or a
// NUL anywhere.
inline std::optional<SplitPath> split_last_name(std::string_view inside, std::string_view separators) {
  const std::size_t separator = inside.find_last_of(separators);
  const std::string_view name = separator == std::string_view::npos ? inside : inside.substr(separator + 1);
  if (name.empty() || name == "." || name == ".." || inside.find('\0') != std::string_view::npos)
    return std::nullopt;
  if (separator == std::string_view::npos) return SplitPath{std::nullopt, name};
  return SplitPath{inside.substr(0, separator), name};
}

// The folders resolved so far, by their text: a `Holder` each (an open folder, or the error that
// resolving it met), and the `Owner`s that keep the open ones open. Beyond MAX_OPEN_FOLDERS open
// folders it starts afresh, so that it never holds many.
template <typename Holder, typename Owner>
class OpenFolders {
 public:
  static constexpr std::size_t MAX_OPEN_FOLDERS = 256;

  // The holder of `folder`, looked up by its text without a copy of it. The first time, or again
  // once the folders were let go, it is `open(folder, keep)`: that hands what must stay open to
  // `keep(Owner)` and answers the holder to remember, or none to remember nothing (then this answers
  // null). The holder stays valid until the next call.
  template <typename Open>
  const Holder* find_or_open(std::string_view folder, Open&& open) {
    auto found = holders_.find(folder);
    if (found == holders_.end()) {
      if (owners_.size() >= MAX_OPEN_FOLDERS) {
        holders_.clear();
        owners_.clear();
      }
      std::optional<Holder> holder =
          open(folder, [this](Owner owner) { owners_.push_back(std::move(owner)); });
      if (!holder) return nullptr;
      found = holders_.emplace(std::string(folder), std::move(*holder)).first;
    }
    return &found->second;
  }

 private:
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, Holder, TextHash, std::equal_to<>> holders_;
  std::vector<Owner> owners_;  // own what the open holders refer to
};

}  // namespace velmora::platform::detail
