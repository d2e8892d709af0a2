// Test certificate authorities made with OpenSSL, and Authenticode signing of PE files with the
// real osslsigncode tool.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmora::testing {

enum class CertUse { Authority, CodeSigning, TimeStamping };

struct CertSpec {
  std::string common_name;
  std::string organisation;
  CertUse use = CertUse::CodeSigning;
  long valid_from_days = -1;  // relative to now
  long valid_to_days = 365;
};

// A certificate and its private key, also written as PEM files.
struct Credential {
  std::shared_ptr<X509> cert;
  std::shared_ptr<EVP_PKEY> key;
  std::filesystem::path cert_file;
  std::filesystem::path key_file;
};

// Issues a certificate (P-256 key) into `folder` as <stem>.pem and <stem>.key; self-signed when
// `issuer` is null.
Credential issue_certificate(const std::filesystem::path& folder, const std::string& stem,
                             const CertSpec& invocation, const Credential* issuer = nullptr);

// Writes the certificates of `credentials` into one PEM file.
void write_pem_bundle(const std::filesystem::path& file, const std::vector<const Credential*>& credentials);

struct SignOptions {
  // Further certificates placed in the signature (e.g. an intermediate authority).
  std::vector<const Credential*> extra_certs;
  // An RFC 3161 time stamp made by this authority for the given time.
  const Credential* timestamp_authority = nullptr;
  std::optional<std::time_t> timestamp_time;
};

// A root authority (the only trust anchor, written to anchors.pem), an intermediate authority under
// it and a code signing publisher naming `organisation` under that.
struct SigningChain {
  Credential root;
  Credential intermediate;
  Credential publisher;
  std::filesystem::path anchors;

  // Options that place the intermediate in the signature, with an optional time stamp.
  [[nodiscard]] SignOptions chained(const Credential* timestamp_authority = nullptr,
                                    std::optional<std::time_t> stamped_at = std::nullopt) const;
};

SigningChain make_signing_chain(const std::filesystem::path& folder, const std::string& organisation);

// Signs the PE file `in` into `out` with osslsigncode (SHA-256); throws with the tool's output when
// it fails.
// Whether the installed osslsigncode can stamp with a time stamp authority of its own (2.6 and
// later; Debian 12 itself ships 2.5).
bool osslsigncode_has_builtin_tsa();

void sign_pe(const std::filesystem::path& in, const std::filesystem::path& out, const Credential& signer,
             const SignOptions& options = {});

}  // namespace velmora::testing
