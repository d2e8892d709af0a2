/*
 * Builds throw-away X.509 material with OpenSSL: P-256 keys, authority certificates and a server
 * certificate, written as PEM files. make_cert fills in the fields every certificate shares,
 * make_authority and make_server add the extensions that make it an authority or a server, and
 * sign_full_length signs it last, after all extensions are in place. make_test_pki chains a
 * self-signed authority to a server certificate; make_test_chain puts an intermediate authority
 * between them.
 */
#include "velmora/content_service/test_pki.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <memory>
#include <string>

#include "velmora/path_text.h"

namespace velmora::content_service {
namespace {

// A deleter for the three OpenSSL object types, so each owned handle is freed on every early
// return.
struct Free {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  void operator()(X509* cert) const { X509_free(cert); }
  void operator()(BIO* bio) const { BIO_free(bio); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Free>;
using CertPtr = std::unique_ptr<X509, Free>;
using BioPtr = std::unique_ptr<BIO, Free>;

std::string openssl_error(const std::string& what) {
  // Only the earliest queued OpenSSL error is added to the text; without one the text is just
  // `what`.
  const unsigned long code = ERR_get_error();
  std::string text = what;
  if (code != 0) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    text += ": ";
    text += buffer;
  }
  return text;
}

KeyPtr make_key() {
  // A new P-256 key on each call; null on failure, which callers check.
  return KeyPtr(EVP_EC_gen("P-256"));
}

bool add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The issuer is passed so that "keyid:always" can copy the issuer's subject key identifier, and
  // the subject so that "hash" can be taken from its public key.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (extension == nullptr) return false;
  // The extension is freed here whether or not it was added.
  const bool added = X509_add_ext(cert, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

CertPtr make_cert(EVP_PKEY* subject_key, const std::string& common_name, X509* issuer) {
  CertPtr cert(X509_new());
  if (!cert) return nullptr;
  // The version field counts from zero, so 2 marks a version 3 certificate, which extensions
  // require.
  X509_set_version(cert.get(), 2);
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return nullptr;
  // With the top bit cleared the serial's DER encoding needs no leading zero byte and stays 16
  // bytes long.
  serial[0] &= 0x7F;
  BIGNUM* serial_number = BN_bin2bn(serial, sizeof serial, nullptr);
  if (serial_number == nullptr) return nullptr;
  BN_to_ASN1_INTEGER(serial_number, X509_get_serialNumber(cert.get()));
  BN_free(serial_number);
  // Valid from an hour in the past, so a clock slightly behind still accepts it, until 30 days
  // ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60L * 24L * 30L);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
  // Without an issuer the certificate names itself as issuer, as a self-signed root does.
  X509_set_issuer_name(cert.get(), issuer != nullptr ? X509_get_subject_name(issuer) : name);
  X509_set_pubkey(cert.get(), subject_key);
  return cert;
}

bool write_pem(const std::filesystem::path& path, X509* cert, EVP_PKEY* key) {
  BioPtr bio(BIO_new_file(path_utf8(path).c_str(), "w"));
  if (!bio) return false;
  // A certificate is written when given; otherwise the key, unencrypted. Mode "w" replaces any
  // existing file.
  if (cert != nullptr) return PEM_write_bio_X509(bio.get(), cert) == 1;
  return PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
}

// Signs `cert` with the P-256 `key` (SHA-256) so that the signature's two numbers, r and s, are
// each written in the full 32 bytes. Any signature is valid, but Wine 8's certificate chain check
// (crypt32) reads one whose r or s is shorter as invalid (about one signature in 128), where
// Windows and OpenSSL accept it; a new signature, as ECDSA's are random, is taken instead.
bool sign_full_length(X509* cert, EVP_PKEY* key) {
  // Each attempt replaces the previous signature; after 64 short ones in a row this gives up and
  // returns false.
  for (int attempt = 0; attempt < 64; ++attempt) {
    if (X509_sign(cert, key, EVP_sha256()) == 0) return false;
    const ASN1_BIT_STRING* signature = nullptr;
    X509_get0_signature(&signature, nullptr, cert);
    const unsigned char* der = ASN1_STRING_get0_data(signature);
    // The signature bit string holds the DER SEQUENCE of r and s, decoded here to measure them.
    ECDSA_SIG* numbers = d2i_ECDSA_SIG(nullptr, &der, ASN1_STRING_length(signature));
    if (numbers == nullptr) return false;
    // BN_num_bytes omits leading zero bytes, so 32 means the top byte of the number is nonzero.
    const bool full =
        BN_num_bytes(ECDSA_SIG_get0_r(numbers)) == 32 && BN_num_bytes(ECDSA_SIG_get0_s(numbers)) == 32;
    ECDSA_SIG_free(numbers);
    if (full) return true;
  }
  return false;
}

// An authority named `name`, signed by `issuer` with `issuer_key` (itself when null).
CertPtr make_authority(EVP_PKEY* key, const std::string& name, X509* issuer, EVP_PKEY* issuer_key) {
  CertPtr ca = make_cert(key, name, issuer);
  // For a self-signed authority the certificate itself is the signer in the extension context.
  X509* signer = issuer != nullptr ? issuer : ca.get();
  // Only an authority with an issuer gets an authority key identifier; a root does not. Signing
  // comes last so the signature covers every extension.
  if (!ca || !add_extension(ca.get(), signer, NID_basic_constraints, "critical,CA:TRUE") ||
      !add_extension(ca.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign") ||
      !add_extension(ca.get(), signer, NID_subject_key_identifier, "hash") ||
      (issuer != nullptr && !add_extension(ca.get(), signer, NID_authority_key_identifier, "keyid:always")) ||
      !sign_full_length(ca.get(), issuer_key != nullptr ? issuer_key : key)) {
    return nullptr;
  }
  return ca;
}

// A server certificate for `hosts` and the loopback, by its address and by its name "localhost",
// signed by `issuer` with `issuer_key`.
CertPtr make_server(EVP_PKEY* key, const std::vector<std::string>& hosts, X509* issuer,
                    EVP_PKEY* issuer_key) {
  std::string names = "IP:127.0.0.1";
  if (std::find(hosts.begin(), hosts.end(), "localhost") == hosts.end()) names += ",DNS:localhost";
  for (const auto& host : hosts) names += ",DNS:" + host;
  // The common name is the first host, or "localhost" when hosts is empty.
  CertPtr server = make_cert(key, hosts.empty() ? "localhost" : hosts.front(), issuer);
  if (!server || !add_extension(server.get(), issuer, NID_basic_constraints, "critical,CA:FALSE") ||
      !add_extension(server.get(), issuer, NID_key_usage, "critical,digitalSignature,keyEncipherment") ||
      !add_extension(server.get(), issuer, NID_ext_key_usage, "serverAuth") ||
      !add_extension(server.get(), issuer, NID_authority_key_identifier, "keyid:always") ||
      !add_extension(server.get(), issuer, NID_subject_alt_name, names) ||
      !sign_full_length(server.get(), issuer_key)) {
    return nullptr;
  }
  return server;
}

}  // namespace

Result<TestPki> make_test_pki(const std::filesystem::path& folder, const std::vector<std::string>& hosts) {
  KeyPtr ca_key = make_key();
  KeyPtr server_key = make_key();
  if (!ca_key || !server_key) return make_error(openssl_error("cannot create a key"));

  // The authority is self-signed with its own key, since issuer and issuer key are null.
  CertPtr ca = make_authority(ca_key.get(), "Velmora Test Authority", nullptr, nullptr);
  if (!ca) return make_error(openssl_error("cannot create the test authority"));
  // The server certificate takes the authority as issuer, so clients that trust ca.pem accept it.
  CertPtr server = make_server(server_key.get(), hosts, ca.get(), ca_key.get());
  if (!server) return make_error(openssl_error("cannot create the server certificate"));

  TestPki pki{folder / "ca.pem", folder / "server.pem", folder / "server-key.pem"};
  // A failure part way can leave the files written before it in the folder.
  if (!write_pem(pki.ca_file, ca.get(), nullptr) || !write_pem(pki.cert_file, server.get(), nullptr) ||
      !write_pem(pki.key_file, nullptr, server_key.get())) {
    return make_error(openssl_error("cannot write the TLS files to " + folder.string()));
  }
  return pki;
}

Result<TestChain> make_test_chain(const std::filesystem::path& folder, const std::vector<std::string>& hosts,
                                  const std::string& root_name) {
  KeyPtr root_key = make_key();
  KeyPtr intermediate_key = make_key();
  KeyPtr server_key = make_key();
  if (!root_key || !intermediate_key || !server_key) return make_error(openssl_error("cannot create a key"));

  CertPtr root = make_authority(root_key.get(), root_name, nullptr, nullptr);
  // The intermediate is built only when the root was, so one error covers both authorities.
  CertPtr intermediate =
      root ? make_authority(intermediate_key.get(), root_name + " Intermediate", root.get(), root_key.get())
           : nullptr;
  if (!intermediate) return make_error(openssl_error("cannot create the test authorities"));
  CertPtr server = make_server(server_key.get(), hosts, intermediate.get(), intermediate_key.get());
  if (!server) return make_error(openssl_error("cannot create the server certificate"));

  TestChain chain{folder / "root.pem", folder / "intermediate.pem", folder / "chain.pem",
                  folder / "server-key.pem"};
  // The chain file is opened before any write, and its failure reaches the same error as the other
  // writes.
  BioPtr chain_out(BIO_new_file(path_utf8(chain.chain_file).c_str(), "w"));
  if (!write_pem(chain.root_file, root.get(), nullptr) ||
      !write_pem(chain.intermediate_file, intermediate.get(), nullptr) ||
      !write_pem(chain.key_file, nullptr, server_key.get()) || !chain_out ||
      PEM_write_bio_X509(chain_out.get(), server.get()) != 1 ||
      PEM_write_bio_X509(chain_out.get(), intermediate.get()) != 1) {
    return make_error(openssl_error("cannot write the TLS files to " + folder.string()));
  }
  return chain;
}

}  // namespace velmora::content_service
