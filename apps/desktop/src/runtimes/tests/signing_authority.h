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

#include "support/scratch_folder.h"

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

// The trusted roots: on Linux the policy's anchors file; on Windows the machine's store, so the
// test root is placed in the current user's "Root" store while it lives and taken out again.
// Windows itself asks the user to confirm a root added there (a dialog the test would wait for);
// Wine adds it silently. The registry form of the store is used: Wine 8 keeps a root deleted
// through the plain system store.
class TrustedRoot {
 public:
  explicit TrustedRoot(const Credential& root);
  TrustedRoot(const TrustedRoot&) = delete;
  TrustedRoot& operator=(const TrustedRoot&) = delete;
  ~TrustedRoot();

 private:
  const void* cert_ = nullptr;  // Windows: the root's CERT_CONTEXT
};

// A signing chain whose root is trusted, one for a whole test program: a process reads the trusted
// roots once (Wine 8, measured: a root added to the store after the first check is not seen by
// later ones), so a suite makes it in SetUpTestSuite and every case signs under it.
struct TrustedSigningChain {
  explicit TrustedSigningChain(const std::string& organisation)
      : chain(make_signing_chain(folder.path(), organisation)), trusted(chain.root) {}
  ScratchFolder folder{"velmora-chain-"};
  SigningChain chain;
  TrustedRoot trusted;
};

// The reason a signer's chain ends nowhere trusted: OpenSSL's words on Linux, the system's text of
// the error code on Windows.
std::string not_chained(const char* linux_reason, long windows_code);
constexpr long CERT_E_CHAINING_CODE = static_cast<long>(0x800B010AL);
constexpr long CERT_E_EXPIRED_CODE = static_cast<long>(0x800B0101L);

}  // namespace velmora::testing
