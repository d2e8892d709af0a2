/*
 * Checks PEM certificates against PEM certificate authorities compiled into the build.
 * add_pem_authorities feeds every certificate of a text into an X509 store.
 * certificate_exception_for builds a throwaway store from the authority text and verifies one
 * certificate for TLS-server use against the host of an address. It returns the host and
 * certificate only when that check passes. web_view_certificate_exception runs the same check on
 * the build's settings, and every failure comes out as nullopt or false rather than an error.
 */
#include "net/built_in_trust.h"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <memory>

#include "net/http_client.h"
#include "velmora/settings.h"

namespace velmora::net {
namespace {

// These deleters let unique_ptr free each OpenSSL object on every early return.
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
  void operator()(X509* certificate) const { X509_free(certificate); }
};
struct StoreFree {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
struct StoreContextFree {
  void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};

std::unique_ptr<BIO, BioFree> memory_bio(std::string_view text) {
  return std::unique_ptr<BIO, BioFree>(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
}

// The host of a normalised address "scheme://host[:port]/...", brackets of an IPv6 host removed.
std::optional<std::string> host_of(std::string_view base_url) {
  auto normalized = normalize_url(base_url);
  if (!normalized) return std::nullopt;
  std::string_view rest = *normalized;
  const std::size_t scheme_end = rest.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  rest.remove_prefix(scheme_end + 3);
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return std::string(rest.substr(1, close - 1));
  }
  // The host ends at a port colon or a path slash; with neither, the rest of the text is the host.
  const std::size_t end = rest.find_first_of(":/");
  std::string host(rest.substr(0, end));
  if (host.empty()) return std::nullopt;
  return host;
}

}  // namespace

bool add_pem_authorities(X509_STORE* store, std::string_view pem) {
  if (store == nullptr || pem.empty()) return false;
  auto bio = memory_bio(pem);
  if (!bio) return false;
  int added = 0;
  for (;;) {
    // Reading stops at the end of the text or at the first block that is not a readable
    // certificate; certificates added before that stay in the store.
    std::unique_ptr<X509, X509Free> certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!certificate) break;
    if (X509_STORE_add_cert(store, certificate.get()) != 1) return false;
    ++added;
  }
  // Text that yields no certificate at all counts as a failure.
  return added > 0;
}

std::optional<WebViewCertificateException> certificate_exception_for(std::string_view certificate_pem,
                                                                     std::string_view authority_pem,
                                                                     std::string_view base_url) {
  if (certificate_pem.empty() || authority_pem.empty()) return std::nullopt;
  const auto host = host_of(base_url);
  if (!host) return std::nullopt;

  auto bio = memory_bio(certificate_pem);
  if (!bio) return std::nullopt;
  // Only the first certificate in certificate_pem is verified.
  std::unique_ptr<X509, X509Free> certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
  std::unique_ptr<X509_STORE_CTX, StoreContextFree> context(X509_STORE_CTX_new());
  if (!certificate || !store || !context || !add_pem_authorities(store.get(), authority_pem))
    return std::nullopt;
  if (X509_STORE_CTX_init(context.get(), store.get(), certificate.get(), nullptr) != 1) return std::nullopt;
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(context.get());
  X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
  // The host is an IP address or a name; the certificate has to be made out to it either way.
  if (X509_VERIFY_PARAM_set1_ip_asc(param, host->c_str()) != 1 &&
      X509_VERIFY_PARAM_set1_host(param, host->c_str(), host->size()) != 1) {
    return std::nullopt;
  }
  // Any verification failure (an unknown issuer, the wrong host, an expired certificate) drops the
  // exception.
  if (X509_verify_cert(context.get()) != 1) return std::nullopt;
  // The host is stored as host_of returned it, without IPv6 brackets.
  return WebViewCertificateException{*host, std::string(certificate_pem)};
}

std::optional<WebViewCertificateException> web_view_certificate_exception() {
  return certificate_exception_for(settings::WEB_VIEW_CERT_PEM, settings::EXTRA_CA_PEM,
                                   settings::CONTENT_API_BASE_URL);
}

}  // namespace velmora::net
