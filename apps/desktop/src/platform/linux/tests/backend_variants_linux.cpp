#include <system_error>

#include "platform/linux/files_linux.h"
#include "platform/tests/backend_variants.h"

namespace velmora::platform::testing {

// The kernel resolving paths beneath the folder (openat2 with RESOLVE_BENEATH), and the
// component walk that stands in for it where the kernel has no openat2.
std::vector<std::string> contained_path_resolutions() {
  return {"Kernel", "Walk"};
}

void use_contained_path_resolution(const std::string& name) {
  detail::use_kernel_beneath(name == "Kernel");
}

// Linux has no junctions: a symbolic link to the absolute folder is what comes nearest.
std::optional<std::string> make_link(LinkKind kind, const std::filesystem::path& target,
                                     const std::filesystem::path& at) {
  std::error_code error;
  if (kind == LinkKind::ToFile) {
    std::filesystem::create_symlink(target, at, error);
  } else {
    std::filesystem::create_directory_symlink(target, at, error);
  }
  if (error) return error.message();
  return std::nullopt;
}

void remove_link(const std::filesystem::path& at) {
  std::error_code ignored;
  std::filesystem::remove(at, ignored);
}

bool is_link(const std::filesystem::path& at) {
  std::error_code ignored;
  return std::filesystem::is_symlink(at, ignored);
}

std::optional<std::string> links_removed_as_their_targets() {
  return std::nullopt;
}

}  // namespace velmora::platform::testing
