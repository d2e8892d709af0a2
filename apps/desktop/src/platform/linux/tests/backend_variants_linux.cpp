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

}  // namespace velmora::platform::testing
