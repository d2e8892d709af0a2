// Unix stream sockets for the Linux backend's own tests, which talk to the socket itself.
#pragma once

#include <string>

namespace velmora::testing {

// A Unix stream socket listening at `path` (the caller closes it); throws std::runtime_error.
int listening_socket(const std::string& path);

}  // namespace velmora::testing
