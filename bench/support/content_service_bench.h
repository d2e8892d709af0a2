// The content service stand-in for the networked content benchmarks: the built-in addresses
// answered on loopback from a release folder that holds the given manifest.
#pragma once

#include <velmora/content_service/loopback.h>
#include <velmora/settings.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "content_bench.h"
#include "manifest_signing.h"
#include "net/test_network.h"
#include "velmora/manifest/manifest.h"

namespace velmora::bench {

// Writes the manifest into `scratch`/release (whose "files" folder the caller filled), signed with
// `seed_hex` when one is given, and serves it; null (after a message) when that fails.
inline std::unique_ptr<content_service::LoopbackService> serve_release(const std::filesystem::path& scratch,
                                                                       const manifest::LauncherManifest& m,
                                                                       std::string_view seed_hex = {}) {
  auto compact = manifest::serialize_launcher_manifest(m);
  if (!compact) return nullptr;
  if (!seed_hex.empty()) {
    compact = signing::sign_manifest(*compact, seed_hex);
    if (!compact) return nullptr;
  }
  write_file(scratch / "release" / "manifest.json", *compact);
  std::filesystem::create_directories(scratch / "tls");
  auto loopback = content_service::LoopbackService::start(scratch / "release", scratch / "tls");
  if (!loopback) {
    std::printf("cannot start the content service: %s\n", loopback.error().c_str());
    return nullptr;
  }
  return std::move(loopback).value();
}

// What a child process needs to reach the same service: its authority file and port.
inline std::vector<std::string> loopback_arguments(content_service::LoopbackService& loopback) {
  return {loopback.pki().ca_file.string(), std::to_string(loopback.service().port())};
}

// In the child: every built-in host answered by the parent's service, its authority trusted
// besides the system's.
inline void join_loopback(const std::string& ca_file, const std::string& port) {
  net::TestNetwork network{ca_file, {}};
  for (const auto& host : content_service::built_in_hosts()) {
    network.connect_to.push_back(net::LoopbackRoute{host, 443, static_cast<std::uint16_t>(std::stoul(port))});
  }
  net::set_test_network(std::move(network));
}

// The built-in content host as curl's --connect-to wants it: "host:443:127.0.0.1:port".
inline std::string curl_connect_to(std::string_view base_url, content_service::LoopbackService& loopback) {
  std::string_view host = base_url.substr(base_url.find("://") + 3);
  host = host.substr(0, host.find_first_of(":/"));
  return std::string(host) + ":443:127.0.0.1:" + std::to_string(loopback.service().port());
}

}  // namespace velmora::bench
