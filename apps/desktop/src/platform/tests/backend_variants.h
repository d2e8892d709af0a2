// The ways one backend has of doing a thing whose result the contract fixes; the contract tests
// run once for each. Every backend's test support defines these.
#pragma once

#include <string>
#include <vector>

namespace velmora::platform::testing {

// The ways of resolving a contained path, the backend's default first; names are test names.
std::vector<std::string> contained_path_resolutions();
// Makes the named way the one every contained operation of this process uses from now on.
void use_contained_path_resolution(const std::string& name);

}  // namespace velmora::platform::testing
