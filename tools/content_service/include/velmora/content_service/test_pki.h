// Throw-away TLS material for tests and the local demo service: a fresh certificate authority and a
// server certificate it signed for the given host names and the loopback (127.0.0.1 and
// "localhost"), written as PEM files.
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

struct TestChain {
  std::filesystem::path root_file;          // the root authority's certificate
  std::filesystem::path intermediate_file;  // the intermediate authority's certificate
  std::filesystem::path chain_file;         // the server's certificate, then the intermediate's
  std::filesystem::path key_file;           // the server's private key
};

// Creates "root.pem", "intermediate.pem", "chain.pem" and "server-key.pem" in `folder`: a root
// authority named `root_name`, an intermediate authority it signed (named `root_name` +
// " Intermediate") and a server certificate the intermediate signed for `hosts` (and the loopback,
// as for make_test_pki).
// Keys are new on every call: two calls with one name give two authorities with the same names.
Result<TestChain> make_test_chain(const std::filesystem::path& folder, const std::vector<std::string>& hosts,
                                  const std::string& root_name);

}  // namespace velmora::content_service
