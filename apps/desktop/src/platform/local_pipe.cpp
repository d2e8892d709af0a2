// The pipe's ownership, the same on every backend: moving hands the handle over, and the handle
// is closed (by the backend's close()) when the pipe is dropped.
#include "platform/local_pipe.h"

namespace velmora::platform {

LocalPipe::LocalPipe(LocalPipe&& other) noexcept : handle_(other.handle_) {
  other.handle_ = -1;
}

LocalPipe& LocalPipe::operator=(LocalPipe&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = -1;
  }
  return *this;
}

LocalPipe::~LocalPipe() {
  close();
}

}  // namespace velmora::platform
