// A switch of the Linux files service for its tests: whether paths inside a folder are resolved by
// the kernel (openat2 with RESOLVE_BENEATH) where it can, or always by the component walk that
// stands in for it on kernels and sandboxes without it. Both must give the same answers.
#pragma once

namespace velmora::platform::detail {

void use_kernel_beneath(bool use);

}  // namespace velmora::platform::detail
