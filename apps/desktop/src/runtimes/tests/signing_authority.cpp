#include "signing_authority.h"

#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

#include "platform/child_process.h"
#include "velmora/path_text.h"

namespace velmora::testing {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("OpenSSL failed: ") + what);
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  check(extension != nullptr, value);
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

void write_pem(const std::filesystem::path& file, X509* cert, EVP_PKEY* key) {
  std::FILE* out = std::fopen(path_utf8(file).c_str(), "w");
  check(out != nullptr, "open PEM file");
  const bool ok = cert != nullptr
                      ? PEM_write_X509(out, cert) == 1
                      : PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  std::fclose(out);
  check(ok, "write PEM");
}

}  // namespace

Credential issue_certificate(const std::filesystem::path& folder, const std::string& stem,
                             const CertSpec& invocation, const Credential* issuer) {
  Credential made;
  made.key.reset(EVP_EC_gen("P-256"), EVP_PKEY_free);
  made.cert.reset(X509_new(), X509_free);
  check(made.key && made.cert, "new key");
  X509* cert = made.cert.get();
  X509_set_version(cert, X509_VERSION_3);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  serial[0] &= 0x7f;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert));
  BN_free(number);
  X509_NAME* name = X509_get_subject_name(cert);
  const auto text = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.c_str()); };
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, text(invocation.common_name), -1, -1, 0);
  if (!invocation.organisation.empty()) {
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_UTF8, text(invocation.organisation), -1, -1, 0);
  }
  X509* signer_cert = issuer != nullptr ? issuer->cert.get() : cert;
  EVP_PKEY* signer_key = issuer != nullptr ? issuer->key.get() : made.key.get();
  X509_set_issuer_name(cert, X509_get_subject_name(signer_cert));
  X509_time_adj_ex(X509_getm_notBefore(cert), static_cast<int>(invocation.valid_from_days), 0, nullptr);
  X509_time_adj_ex(X509_getm_notAfter(cert), static_cast<int>(invocation.valid_to_days), 0, nullptr);
  X509_set_pubkey(cert, made.key.get());
  add_extension(cert, signer_cert, NID_subject_key_identifier, "hash");
  add_extension(cert, signer_cert, NID_authority_key_identifier, "keyid:always");
  switch (invocation.use) {
    case CertUse::Authority:
      add_extension(cert, signer_cert, NID_basic_constraints, "critical,CA:TRUE");
      add_extension(cert, signer_cert, NID_key_usage, "critical,keyCertSign,cRLSign");
      break;
    case CertUse::CodeSigning:
      add_extension(cert, signer_cert, NID_basic_constraints, "CA:FALSE");
      add_extension(cert, signer_cert, NID_key_usage, "critical,digitalSignature");
      add_extension(cert, signer_cert, NID_ext_key_usage, "codeSigning");
      break;
    case CertUse::TimeStamping:
      add_extension(cert, signer_cert, NID_basic_constraints, "CA:FALSE");
      add_extension(cert, signer_cert, NID_key_usage, "critical,digitalSignature");
      add_extension(cert, signer_cert, NID_ext_key_usage, "critical,timeStamping");
      break;
  }
  check(X509_sign(cert, signer_key, EVP_sha256()) > 0, "sign certificate");
  made.cert_file = folder / (stem + ".pem");
  made.key_file = folder / (stem + ".key");
  write_pem(made.cert_file, cert, nullptr);
  write_pem(made.key_file, nullptr, made.key.get());
  return made;
}

void write_pem_bundle(const std::filesystem::path& file, const std::vector<const Credential*>& credentials) {
  std::FILE* out = std::fopen(path_utf8(file).c_str(), "w");
  check(out != nullptr, "open PEM bundle");
  bool ok = true;
  for (const Credential* credential : credentials)
    ok = ok && PEM_write_X509(out, credential->cert.get()) == 1;
  std::fclose(out);
  check(ok, "write PEM bundle");
}

SignOptions SigningChain::chained(const Credential* timestamp_authority,
                                  std::optional<std::time_t> stamped_at) const {
  SignOptions options;
  options.extra_certs = {&intermediate};
  options.timestamp_authority = timestamp_authority;
  options.timestamp_time = stamped_at;
  return options;
}

SigningChain make_signing_chain(const std::filesystem::path& folder, const std::string& organisation) {
  SigningChain chain;
  chain.root = issue_certificate(
      folder, "root", {"Velmora Test Root", "Velmora Test Authority", CertUse::Authority, -3000, 3650});
  chain.intermediate = issue_certificate(
      folder, "intermediate",
      {"Velmora Test Code Signing CA", "Velmora Test Authority", CertUse::Authority, -3000, 3650},
      &chain.root);
  chain.publisher = issue_certificate(folder, "publisher", {organisation + " Code Signing", organisation},
                                      &chain.intermediate);
  chain.anchors = folder / "anchors.pem";
  write_pem_bundle(chain.anchors, {&chain.root});
  return chain;
}

bool osslsigncode_has_builtin_tsa() {
  platform::ProcessInvocation invocation;
  invocation.program = "osslsigncode";
  invocation.args = {"--help"};
  auto run = platform::run_process(invocation);
  return run && (run->out + run->err).find("-TSA-certs") != std::string::npos;
}

void sign_pe(const std::filesystem::path& in, const std::filesystem::path& out, const Credential& signer,
             const SignOptions& options) {
  const std::filesystem::path chain = out.string() + ".chain.pem";
  std::vector<const Credential*> certs{&signer};
  certs.insert(certs.end(), options.extra_certs.begin(), options.extra_certs.end());
  write_pem_bundle(chain, certs);
  platform::ProcessInvocation invocation;
  invocation.program = "osslsigncode";
  invocation.args = {"sign", "-certs", chain.string(), "-key",     signer.key_file.string(),
                     "-h",   "sha256", "-n",           "Installer"};
  if (options.timestamp_authority != nullptr) {
    const std::filesystem::path tsa_chain = out.string() + ".tsa.pem";
    write_pem_bundle(tsa_chain, {options.timestamp_authority});
    invocation.args.insert(invocation.args.end(), {"-TSA-certs", tsa_chain.string(), "-TSA-key",
                                                   options.timestamp_authority->key_file.string()});
    if (options.timestamp_time) {
      invocation.args.insert(invocation.args.end(), {"-TSA-time", std::to_string(*options.timestamp_time)});
    }
  }
  invocation.args.insert(invocation.args.end(), {"-in", in.string(), "-out", out.string()});
  std::filesystem::remove(out);
  auto run = platform::run_process(invocation);
  if (!run) throw std::runtime_error("osslsigncode did not start: " + run.error());
  if (!run->status.success()) throw std::runtime_error("osslsigncode failed: " + run->out + run->err);
}

}  // namespace velmora::testing
