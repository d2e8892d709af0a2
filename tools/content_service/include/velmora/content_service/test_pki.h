// Throw-away TLS material for tests and the local demo service: a fresh certificate authority and a
// server certificate it signed for the given host names (and 127.0.0.1), written as PEM files.
#pragma once

#include <velmora/result.h>

#include <filesystem>
#include <string>
#include <vector>

namespace velmora::content_service {

struct TestPki {
  std::filesystem::path ca_file;    // the authority's certificate: what clients trust
  std::filesystem::path cert_file;  // the server's certificate
  std::filesystem::path key_file;   // the server's private key
};

// Creates "ca.pem", "server.pem" and "server-key.pem" in `folder` (which must exist). Each call
// makes a new authority, so two calls give two authorities that do not trust each other.
Result<TestPki> make_test_pki(const std::filesystem::path& folder, const std::vector<std::string>& hosts);

}  // namespace velmora::content_service
