// The parts of the files service that every backend shares: path checks and the presence tests,
// which are the metadata query's answer.
#include "platform/files.h"

namespace velmora::platform {

bool holds_nul(const std::filesystem::path& path) {
  return path.native().find(std::filesystem::path::value_type{}) != std::filesystem::path::string_type::npos;
}

ContainedPath ContainedPath::child(std::string_view name) const {
  std::string joined = inside;
  if (!joined.empty() && !joined.ends_with('/')) joined += '/';
  joined += name;
  return ContainedPath{folder, std::move(joined)};
}

bool is_present(const std::filesystem::path& path) {
  return query_metadata(path).has_value();
}

bool is_present(const ContainedPath& path) {
  return query_metadata(path).has_value();
}

bool ContainedView::is_present(std::string_view inside) {
  return query_metadata(inside).has_value();
}

}  // namespace velmora::platform
