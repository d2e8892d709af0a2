// One call that puts the content service stand-in behind the launcher's real built-in addresses
// for a test: a fresh authority and certificate for the built-in hosts, the service on a loopback
// port serving a release folder, and the client's test network pointing those hosts at it.
#pragma once

#include <velmora/content_service/service.h>
#include <velmora/content_service/test_pki.h>
#include <velmora/result.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velmora::content_service {

// The host names of the built-in addresses (content service, bundle host, launcher download host,
// the two runtime installer hosts), each once.
std::vector<std::string> built_in_hosts();

class LoopbackService {
 public:
  // `work_folder` receives the TLS files; `root` is the release folder served.
  static Result<std::unique_ptr<LoopbackService>> start(const std::filesystem::path& root,
                                                        const std::filesystem::path& work_folder);
  LoopbackService(const LoopbackService&) = delete;
  LoopbackService& operator=(const LoopbackService&) = delete;
  // Clears the test network and stops the service.
  ~LoopbackService();

  ContentService& service() { return *service_; }
  [[nodiscard]] const TestPki& pki() const { return pki_; }

 private:
  LoopbackService(TestPki pki, std::unique_ptr<ContentService> service);
  TestPki pki_;
  std::unique_ptr<ContentService> service_;
};

}  // namespace velmora::content_service
