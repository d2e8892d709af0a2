/*
 * Tests the trust helpers against freshly made test authorities. It checks which certificate,
 * authority and base address give a web view certificate exception and for which host, and that
 * the default build has none. It also checks that PEM text adds each certificate it holds to an
 * OpenSSL store and fails without a readable one. Each authority is made in its own scratch
 * subfolder, so two calls give unrelated authorities.
 */
#include "net/built_in_trust.h"

#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include <fstream>
#include <iterator>
#include <string>

#include "support/scratch_folder.h"
#include "velmora/content_service/test_pki.h"

namespace velmora::net {
namespace {

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Pki {
  std::string authority;
  std::string certificate;
};

// Makes an authority and a server certificate for "localhost" in `folder` and answers the text of
// both files.
Pki make_pki(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  auto pki = content_service::make_test_pki(folder, {"localhost"});
  EXPECT_TRUE(static_cast<bool>(pki));
  return {read_text(pki->ca_file), read_text(pki->cert_file)};
}

TEST(WebViewCertificateException, OnlyForACertificateOfTheAuthorityMadeOutToTheServiceHost) {
  const testing::ScratchFolder scratch;
  const Pki own = make_pki(scratch / "own");
  const Pki other = make_pki(scratch / "other");

  // Each case pairs a certificate and authority with a base address; `host` is what the exception
  // must name, and "LOCALHOST" is expected back as "localhost".
  const struct {
    const char* name;
    const std::string& certificate;
    const std::string& authority;
    const char* base_url;
    const char* host;  // nullptr: no exception
  } cases[] = {
      {"loopback address", own.certificate, own.authority, "https://127.0.0.1:8443", "127.0.0.1"},
      {"host name", own.certificate, own.authority, "https://LOCALHOST:8443", "localhost"},
      {"host the certificate does not name", own.certificate, own.authority, "https://api.velmora-rp.net",
       nullptr},
      {"certificate of another authority", other.certificate, own.authority, "https://127.0.0.1:8443",
       nullptr},
      {"no authority", own.certificate, std::string(), "https://127.0.0.1:8443", nullptr},
      {"an authority is no server certificate", own.authority, own.authority, "https://127.0.0.1:8443",
       nullptr},
      {"not an address", own.certificate, own.authority, "127.0.0.1", nullptr},
  };
  for (const auto& c : cases) {
    const auto exception = certificate_exception_for(c.certificate, c.authority, c.base_url);
    if (c.host == nullptr) {
      EXPECT_FALSE(exception.has_value()) << c.name;
    } else {
      // ASSERT ends the test here, so the dereferences below never run on an empty answer.
      ASSERT_TRUE(exception.has_value()) << c.name;
      EXPECT_EQ(exception->host, c.host) << c.name;
      EXPECT_EQ(exception->certificate_pem, c.certificate) << c.name;
    }
  }
}

TEST(WebViewCertificateException, NoneInTheDefaultBuild) {
  EXPECT_FALSE(web_view_certificate_exception().has_value());
}

TEST(PemAuthorities, AddsEveryCertificateAndRefusesTextWithoutOne) {
  const testing::ScratchFolder scratch;
  const Pki first = make_pki(scratch / "first");
  const Pki second = make_pki(scratch / "second");
  X509_STORE* store = X509_STORE_new();
  EXPECT_TRUE(add_pem_authorities(store, first.authority + second.authority));
  // Two concatenated PEM authorities must leave exactly two objects in the store.
  EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(store)), 2);
  // Empty text and a block whose body is not base64 both fail; the store is freed by hand because
  // nothing owns it.
  EXPECT_FALSE(add_pem_authorities(store, ""));
  EXPECT_FALSE(
      add_pem_authorities(store, "-----BEGIN CERTIFICATE-----\nnot base64\n-----END CERTIFICATE-----\n"));
  X509_STORE_free(store);
}

}  // namespace
}  // namespace velmora::net
