/*
 * Gathers the distinct host names of the launcher's built-in addresses and starts a
 * LoopbackService for them. Start makes a test authority and certificate naming those hosts,
 * starts a ContentService with it, then installs a process-wide test network that trusts the
 * authority and routes each host's port 443 to the service's loopback port. The destructor undoes
 * this, so the object's lifetime bounds the redirection.
 */
#include "velmora/content_service/loopback.h"

#include <velmora/settings.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "net/test_network.h"

namespace velmora::content_service {
namespace {

// "https://host[:port]/path" -> "host".
std::string host_of(std::string_view url) {
  if (const auto scheme_end = url.find("://"); scheme_end != std::string_view::npos)
    url.remove_prefix(scheme_end + 3);
  url = url.substr(0, url.find_first_of("/?#"));
  if (const auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  return std::string(url.substr(0, url.find(':')));
}

}  // namespace

std::vector<std::string> built_in_hosts() {
  const std::array addresses{settings::CONTENT_API_BASE_URL, settings::DEFAULT_BUNDLE_URL,
                             settings::DEFAULT_LAUNCHER_DOWNLOAD_URL, settings::DIRECTX_WEB_SETUP_URL,
                             settings::VCREDIST_X86_URL};
  std::vector<std::string> hosts;
  // Several addresses may share a host, so a host already collected is skipped and each appears
  // once.
  for (const auto address : addresses) {
    auto host = host_of(address);
    if (std::find(hosts.begin(), hosts.end(), host) == hosts.end()) hosts.push_back(std::move(host));
  }
  return hosts;
}

LoopbackService::LoopbackService(TestPki pki, std::unique_ptr<ContentService> service)
    : pki_(std::move(pki)), service_(std::move(service)) {}

LoopbackService::~LoopbackService() {
  // The test network is cleared before the service stops.
  net::set_test_network(std::nullopt);
  service_->stop();
}

Result<std::unique_ptr<LoopbackService>> LoopbackService::start(const std::filesystem::path& root,
                                                                const std::filesystem::path& work_folder) {
  const auto hosts = built_in_hosts();
  auto pki = make_test_pki(work_folder, hosts);
  if (!pki) return make_error(std::move(pki).error());
  // If this fails, the TLS files already written in the work folder remain.
  auto service = ContentService::start(ServiceOptions{root, pki->cert_file, pki->key_file});
  if (!service) return make_error(std::move(service).error());

  net::TestNetwork network{pki->ca_file, {}};
  for (const auto& host : hosts) {
    // Every host's HTTPS port 443 is mapped to the one ephemeral port, since one server answers
    // all the hosts.
    network.connect_to.push_back(net::LoopbackRoute{host, 443, (*service)->port()});
  }
  net::set_test_network(std::move(network));
  return std::unique_ptr<LoopbackService>(
      new LoopbackService(std::move(pki).value(), std::move(service).value()));
}

}  // namespace velmora::content_service
