// Certificates that a build trusts besides the system's store. The default build trusts nothing
// more; a local build (the demo preset) compiles in the certificate authority of its own content
// service and that service's certificate.
#pragma once

#include <optional>
#include <string>
#include <string_view>

using X509_STORE = struct x509_store_st;

namespace velmora::net {

// Adds the certificate authorities in `pem` (PEM text, any number of certificates) to `store`.
// False when the text holds no certificate or one cannot be read or added.
bool add_pem_authorities(X509_STORE* store, std::string_view pem);

// The web view checks its connections with the system's store only; the local content service's
// certificate is accepted for one host instead.
struct WebViewCertificateException {
  std::string host;             // the content service's host, as its address writes it
  std::string certificate_pem;  // the service's certificate
};

// The exception of this build: present only when the build names a web view certificate, that
// certificate chains to the build's certificate authority and is valid for the content service's
// host. None in the default build.
std::optional<WebViewCertificateException> web_view_certificate_exception();

// The same test for given texts (for tests): `certificate_pem` must chain to `authority_pem` and
// name the host of `base_url`.
std::optional<WebViewCertificateException> certificate_exception_for(std::string_view certificate_pem,
                                                                     std::string_view authority_pem,
                                                                     std::string_view base_url);

}  // namespace velmora::net
