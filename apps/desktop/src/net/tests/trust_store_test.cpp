/*
 * Checks the trust stores made by trust_store_from, shared_trust_store and trust_store_with. Each
 * verdict is compared with the one from the store OpenSSL builds by loading the same bundle and
 * hashed folder in one go. The comparison is made through real HTTPS requests with libcurl, where
 * an SSL-context callback hands libcurl the store under test. The LazyBundle suite starts three
 * loopback services once, each serving a chain from its own test authority. Helpers build PEM
 * blocks, revocation lists and hashed folders, so one bundle file per case can mix good, broken
 * and look-alike certificates.
 */
#include "net/trust_store.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch_folder.h"
#include "velmora/content_service/service.h"
#include "velmora/content_service/test_pki.h"
#include "velmora/path_text.h"

namespace velmora::net {
namespace {

namespace fs = std::filesystem;

// Each free function has its own overload, so one deleter type serves every OpenSSL object held in
// a unique_ptr here.
struct OpenSslFree {
  void operator()(X509* certificate) const { X509_free(certificate); }
  void operator()(X509_CRL* crl) const { X509_CRL_free(crl); }
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
  void operator()(BIO* bio) const { BIO_free(bio); }
  void operator()(X509_STORE_CTX* context) const { X509_STORE_CTX_free(context); }
};
using CertificatePtr = std::unique_ptr<X509, OpenSslFree>;

// If the file cannot be opened, the result is empty.
std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Only the first certificate of the file is read. The result is null when the file cannot be
// opened or holds no certificate.
CertificatePtr first_certificate(const fs::path& pem) {
  FILE* file = std::fopen(path_utf8(pem).c_str(), "r");
  if (file == nullptr) return nullptr;
  CertificatePtr certificate(PEM_read_X509(file, nullptr, nullptr, nullptr));
  std::fclose(file);
  return certificate;
}

// This wraps any bytes under any block name, which is how the tests make blocks whose content does
// not match their label.
std::string pem_block(const std::string& name, const std::string& der) {
  std::unique_ptr<BIO, OpenSslFree> bio(BIO_new(BIO_s_mem()));
  PEM_write_bio(bio.get(), name.c_str(), "", reinterpret_cast<const unsigned char*>(der.data()),
                static_cast<long>(der.size()));
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return {data, static_cast<std::size_t>(length)};
}

std::string der_of(X509* certificate) {
  unsigned char* der = nullptr;
  // Given a null pointer, i2d_X509 allocates the buffer. It is copied into the string and then
  // released with OPENSSL_free.
  const int length = i2d_X509(certificate, &der);
  std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  return bytes;
}

// The certificate in `pem` as a "TRUSTED CERTIFICATE" block (with no trust settings of its own).
std::string trusted_block(const fs::path& pem) {
  const auto certificate = first_certificate(pem);
  std::unique_ptr<BIO, OpenSslFree> bio(BIO_new(BIO_s_mem()));
  // The _AUX writer produces the "TRUSTED CERTIFICATE" form, which is what the block name means
  // here.
  PEM_write_bio_X509_AUX(bio.get(), certificate.get());
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio.get(), &data);
  return {data, static_cast<std::size_t>(length)};
}

// A revocation list (DER) of a throw-away issuer.
std::string crl_der() {
  // A new P-256 key is made on every call, so no certificate in the tests comes from this list's
  // issuer.
  std::unique_ptr<EVP_PKEY, OpenSslFree> key(EVP_EC_gen("P-256"));
  std::unique_ptr<X509_CRL, OpenSslFree> crl(X509_CRL_new());
  X509_NAME* issuer = X509_NAME_new();
  X509_NAME_add_entry_by_txt(issuer, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Revoker"),
                             -1, -1, 0);
  // The issuer name is copied into the list, so the local name is freed right after.
  X509_CRL_set_issuer_name(crl.get(), issuer);
  X509_NAME_free(issuer);
  ASN1_TIME* now = X509_gmtime_adj(nullptr, 0);
  X509_CRL_set1_lastUpdate(crl.get(), now);
  ASN1_TIME_free(now);
  X509_CRL_sign(crl.get(), key.get(), EVP_sha256());
  unsigned char* der = nullptr;
  const int length = i2d_X509_CRL(crl.get(), &der);
  std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  return bytes;
}

// A folder holding `pem`'s certificate under its subject hash, as libcurl's certificate folder does.
void add_to_hashed_folder(const fs::path& folder, const fs::path& pem) {
  const auto certificate = first_certificate(pem);
  char name[32];
  // The name is the 8-hex-digit subject hash with suffix ".0", the layout of a hashed certificate
  // folder. Authorities "a" and "b" share a subject, so both would land on the same file name.
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(certificate.get()));
  fs::create_directories(folder);
  fs::copy_file(pem, folder / name, fs::copy_options::overwrite_existing);
}

// The store X509_STORE_load_file and X509_STORE_load_path make of the same files, with the same
// flags: what the lazily read store must behave like.
TrustStorePtr eager_store(const fs::path& bundle, const fs::path& folder) {
  TrustStorePtr store(X509_STORE_new());
  // Any load failure gives null. FailsWhereLoadingTheWholeFileFails uses this as the verdict the
  // lazy store must match.
  if (X509_STORE_load_file(store.get(), path_utf8(bundle).c_str()) != 1) return nullptr;
  // An empty folder path means there is no certificate folder, and the path load is skipped.
  if (!folder.empty() && X509_STORE_load_path(store.get(), path_utf8(folder).c_str()) != 1) return nullptr;
  // With PARTIAL_CHAIN, any certificate in the store can end a chain, which lets an intermediate
  // act as an anchor.
  X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  return store;
}

struct Outcome {
  CURLcode code = CURLE_OK;
  // The value stays -1 if libcurl never fills it in.
  long verify_result = -1;  // OpenSSL's X509_V_* code for the server's chain
};

// This is the SSL-context callback libcurl calls before the handshake. SSL_CTX_set_cert_store
// takes over one reference and frees the store with the context, so the extra reference keeps the
// caller's store alive.
CURLcode use_store(CURL* /*easy*/, void* ssl_ctx, void* user) {
  auto* store = static_cast<X509_STORE*>(user);
  if (X509_STORE_up_ref(store) != 1) return CURLE_OUT_OF_MEMORY;
  SSL_CTX_set_cert_store(static_cast<SSL_CTX*>(ssl_ctx), store);
  return CURLE_OK;
}

// One HTTPS request to the loopback server on `port` on a new connection, trusting `store` only.
Outcome request(X509_STORE* store, std::uint16_t port) {
  CURL* easy = curl_easy_init();
  const std::string url = "https://127.0.0.1:" + std::to_string(port) + "/";
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  // The CA file and folder are cleared so libcurl adds no default authorities, and only the store
  // from use_store decides.
  curl_easy_setopt(easy, CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  curl_easy_setopt(easy, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &use_store);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, static_cast<void*>(store));
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  // The unary plus turns the captureless lambda into a plain function pointer, the type libcurl's
  // variadic setopt expects. The body is discarded by reporting every byte as taken.
  curl_easy_setopt(
      easy, CURLOPT_WRITEFUNCTION,
      +[](char* /*data*/, std::size_t size, std::size_t count, void* /*user*/) { return size * count; });
  Outcome outcome;
  outcome.code = curl_easy_perform(easy);
  // The X509_V_* code is read even on failure, so both stores' reasons for refusing can be
  // compared.
  curl_easy_getinfo(easy, CURLINFO_SSL_VERIFYRESULT, &outcome.verify_result);
  curl_easy_cleanup(easy);
  return outcome;
}

// Three authorities with servers on loopback: "a" and "b" have the same names but different keys.
class LazyBundle : public ::testing::Test {
 protected:
  // This runs once for the suite, so all tests share the three services and chains. "a" and "b"
  // get the same root name but separate keys, and "c" gets another name. The services are released
  // to raw pointers and deleted in TearDownTestSuite.
  static void SetUpTestSuite() {
    folder_ = new velmora::testing::ScratchFolder();
    fs::create_directories(*folder_ / "release");
    for (const auto& [name, root] :
         {std::pair{"a", "Velmora Bundle Root"}, std::pair{"b", "Velmora Bundle Root"},
          std::pair{"c", "Velmora Other Root"}}) {
      fs::create_directories(*folder_ / name);
      auto chain = content_service::make_test_chain(*folder_ / name, {"localhost"}, root);
      ASSERT_TRUE(chain.ok()) << chain.error();
      auto service = content_service::ContentService::start(
          {.root = *folder_ / "release", .cert_file = chain->chain_file, .key_file = chain->key_file});
      ASSERT_TRUE(service.ok()) << service.error();
      chains_.push_back(*chain);
      services_.push_back(std::move(service).value().release());
    }
  }
  static void TearDownTestSuite() {
    for (auto* service : services_) delete service;
    services_.clear();
    chains_.clear();
    delete folder_;
  }

  static const content_service::TestChain& chain(char name) {
    // The letter maps to an index: 'a' is 0, 'b' is 1 and 'c' is 2. Any other letter makes at()
    // throw.
    return chains_.at(static_cast<std::size_t>(name - 'a'));
  }
  static std::uint16_t port(char name) { return services_.at(static_cast<std::size_t>(name - 'a'))->port(); }
  static fs::path path(const std::string& name) { return *folder_ / name; }

  // This is the contents of the CA bundle file named in libcurl's version info, the one it would
  // trust by default.
  static std::string system_bundle() { return file_text(curl_version_info(CURLVERSION_NOW)->cainfo); }

  static inline velmora::testing::ScratchFolder* folder_ = nullptr;
  static inline std::vector<content_service::TestChain> chains_;
  static inline std::vector<content_service::ContentService*> services_;
};

// For each case, the bundle is written to bundle-N.pem, with folder-N as an optional hashed
// folder. Both stores are built, and every listed server is requested through each. The eager
// store's code must match the expected trust, and the lazy store must give the same code and
// verification result.
TEST_F(LazyBundle, TrustsWhatTheWholeFileWouldTrust) {
  const std::string root_a = file_text(chain('a').root_file);
  struct Case {
    const char* what;
    std::string bundle;
    std::vector<fs::path> folder;                // certificates in the certificate folder
    std::vector<std::pair<char, bool>> servers;  // server, trusted
  };
  const std::vector<Case> cases = {
      {"an authority among the system's",
       system_bundle() + root_a,
       {},
       {{'a', true}, {'b', false}, {'c', false}}},
      {"an intermediate authority is an anchor",
       file_text(chain('a').intermediate_file),
       {},
       {{'a', true}, {'b', false}}},
      {"a trusted-certificate block", trusted_block(chain('a').root_file), {}, {{'a', true}, {'b', false}}},
      {"a revocation list beside the certificates",
       pem_block("X509 CRL", crl_der()) + root_a,
       {},
       {{'a', true}, {'c', false}}},
      {"two certificates with one name",
       file_text(chain('b').root_file) + root_a,
       {},
       {{'a', true}, {'b', true}}},
      {"a plain certificate named as a whole-read block's",
       trusted_block(chain('b').root_file) + root_a,
       {},
       {{'a', true}, {'b', true}, {'c', false}}},
      {"a line that starts with a NUL byte ends the file",
       root_a + std::string("\0\n", 2) + file_text(chain('c').root_file),
       {},
       {{'a', true}, {'c', false}}},
      {"the bundle answers before the folder for its names",
       root_a,
       {chain('b').root_file},
       {{'a', true}, {'b', false}}},
      {"a name the bundle does not hold is searched in the folder",
       file_text(chain('c').root_file),
       {chain('a').root_file},
       {{'a', true}, {'b', false}, {'c', true}}},
  };
  int index = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const fs::path bundle = path("bundle-" + std::to_string(index) + ".pem");
    // An empty path means no folder for cases whose folder list is empty.
    const fs::path folder = test.folder.empty() ? fs::path() : path("folder-" + std::to_string(index));
    ++index;
    write_text(bundle, test.bundle);
    for (const auto& certificate : test.folder) add_to_hashed_folder(folder, certificate);
    const auto lazy = trust_store_from(bundle, folder);
    const auto eager = eager_store(bundle, folder);
    ASSERT_NE(lazy, nullptr);
    ASSERT_NE(eager, nullptr);
    for (const auto& [server, trusted] : test.servers) {
      SCOPED_TRACE(std::string("server ") + server);
      const Outcome expected = request(eager.get(), port(server));
      const Outcome got = request(lazy.get(), port(server));
      // CURLE_PEER_FAILED_VERIFICATION is the code expected when the chain is refused.
      EXPECT_EQ(expected.code, trusted ? CURLE_OK : CURLE_PEER_FAILED_VERIFICATION);
      EXPECT_EQ(got.code, expected.code);
      EXPECT_EQ(got.verify_result, expected.verify_result);
    }
  }
}

// Every case in the table must make both the eager and the lazy store fail. The rest of the test
// checks that a broken public key does not.
TEST_F(LazyBundle, FailsWhereLoadingTheWholeFileFails) {
  const auto root = first_certificate(chain('a').root_file);
  const std::string der = der_of(root.get());
  // The serial number made an octet string: only a full decoding of the certificate notices.
  std::string mistyped = der;
  // The test then overwrites only the byte at offset 5 of the found run. Every length stays
  // intact, so only a full decode of the fields sees the change.
  const auto version = mistyped.find(std::string("\xA0\x03\x02\x01\x02\x02", 6));
  ASSERT_NE(version, std::string::npos);
  mistyped[version + 5] = '\x04';
  const std::string root_a = file_text(chain('a').root_file);
  const std::string good_blocks = system_bundle() + root_a;
  std::string bad_base64 = root_a;
  // The "!!!!" line goes right after the BEGIN line, inside the base64 text.
  bad_base64.insert(bad_base64.find('\n') + 1, "!!!!\n");

  struct Case {
    const char* what;
    std::optional<std::string> bundle;  // none: the file is missing
  };
  const std::vector<Case> cases = {
      {"a missing file", std::nullopt},
      {"a file without any block", "no certificates here\n"},
      {"an empty file", ""},
      {"a certificate that is not DER", good_blocks + pem_block("CERTIFICATE", "not a certificate")},
      {"a cut certificate", good_blocks + pem_block("CERTIFICATE", der.substr(0, der.size() - 7))},
      {"a certificate with a field of the wrong type", good_blocks + pem_block("CERTIFICATE", mistyped)},
      {"a revocation list in a certificate block", pem_block("CERTIFICATE", crl_der()) + root_a},
      {"a block that is not base64", bad_base64 + good_blocks},
      {"a block without its end line", good_blocks + root_a.substr(0, root_a.size() / 2)},
      {"a broken trusted-certificate block", root_a + pem_block("TRUSTED CERTIFICATE", "not a certificate")},
  };
  int index = 0;
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const fs::path bundle = path("broken-" + std::to_string(index++) + ".pem");
    if (test.bundle) write_text(bundle, *test.bundle);
    // A case without a bundle leaves the file unwritten, so the missing-file case also reaches
    // both stores.
    EXPECT_EQ(eager_store(bundle, {}), nullptr);
    EXPECT_EQ(trust_store_from(bundle), nullptr);
  }
  EXPECT_EQ(trust_store_from(path("release")), nullptr);  // a folder instead of a file

  // A key that does not decode is left for the verification to find, by both.
  std::string bad_key = der;
  const auto point = bad_key.find(std::string("\x03\x42\x00\x04", 4));  // the P-256 point
  ASSERT_NE(point, std::string::npos);
  // This changes the byte right after the found run, so the key no longer decodes while the
  // certificate's structure stays intact. Both stores still accept the file.
  bad_key[point + 4] = '\x09';
  const fs::path with_bad_key = path("bad-key.pem");
  write_text(with_bad_key, pem_block("CERTIFICATE", bad_key));
  EXPECT_NE(eager_store(with_bad_key, {}), nullptr);
  EXPECT_NE(trust_store_from(with_bad_key), nullptr);
}

// Eight threads make four requests each on one shared store. (t + i) % 2 alternates the servers,
// so thread 0 asks a, c, a, c and thread 1 asks c, a, c, a. The jthreads join when the block ends,
// before the outcomes are read.
TEST_F(LazyBundle, VerifiesOnSeveralThreadsAtOnce) {
  const fs::path bundle = path("threads.pem");
  write_text(bundle, system_bundle() + file_text(chain('a').root_file) + file_text(chain('c').root_file));
  const auto store = trust_store_from(bundle);
  ASSERT_NE(store, nullptr);
  constexpr int THREADS = 8;
  constexpr int REQUESTS = 4;
  std::vector<std::vector<Outcome>> outcomes(THREADS);
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < THREADS; ++t) {
      threads.emplace_back([&, t] {
        for (int i = 0; i < REQUESTS; ++i) {
          outcomes[static_cast<std::size_t>(t)].push_back(
              request(store.get(), port((t + i) % 2 == 0 ? 'a' : 'c')));
        }
      });
    }
  }
  for (const auto& thread : outcomes) {
    for (const Outcome& outcome : thread) {
      EXPECT_EQ(outcome.code, CURLE_OK);
      EXPECT_EQ(outcome.verify_result, X509_V_OK);
    }
  }
  // A server whose authority has the same name but another key stays refused after the name was
  // looked up.
  EXPECT_EQ(request(store.get(), port('b')).code, CURLE_PEER_FAILED_VERIFICATION);
}

// Whether `store` trusts `certificate` (as an anchor or through the store's own certificates).
bool trusts(X509_STORE* store, X509* certificate) {
  std::unique_ptr<X509_STORE_CTX, OpenSslFree> context(X509_STORE_CTX_new());
  if (X509_STORE_CTX_init(context.get(), store, certificate, nullptr) != 1) return false;
  // NO_CHECK_TIME makes the verdict depend on the chain alone, not on the current date.
  X509_VERIFY_PARAM_set_flags(X509_STORE_CTX_get0_param(context.get()), X509_V_FLAG_NO_CHECK_TIME);
  // The certificate verifies if the store holds it or an issuer chain for it.
  return X509_verify_cert(context.get()) == 1;
}

// Two calls must return the same store. trust_store_with must return a different store that holds
// the system roots plus the extra authority, while the shared one stays unchanged. A missing extra
// file gives null.
TEST(TrustStore, IsReadOncePerProcessAndWidenedForAnExtraAuthority) {
  const auto first = shared_trust_store();
  const auto second = shared_trust_store();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first.get(), second.get());

  // The system bundle libcurl would read is in it.
  const char* bundle = curl_version_info(CURLVERSION_NOW)->cainfo;
  ASSERT_NE(bundle, nullptr);
  const auto system_root = first_certificate(bundle);
  ASSERT_NE(system_root, nullptr);
  EXPECT_TRUE(trusts(first.get(), system_root.get()));

  velmora::testing::ScratchFolder folder;
  const auto pki = content_service::make_test_pki(folder.path(), {"localhost"});
  ASSERT_TRUE(pki.ok()) << pki.error();
  const auto authority = first_certificate(pki->ca_file);
  ASSERT_NE(authority, nullptr);
  const auto widened = trust_store_with(pki->ca_file);
  ASSERT_NE(widened, nullptr);
  EXPECT_NE(widened.get(), first.get());
  EXPECT_TRUE(trusts(widened.get(), system_root.get()));
  EXPECT_TRUE(trusts(widened.get(), authority.get()));
  EXPECT_FALSE(trusts(first.get(), authority.get()));  // the shared store stays as it was

  EXPECT_EQ(trust_store_with(folder.path() / "missing.pem"), nullptr);
}

}  // namespace
}  // namespace velmora::net
