#include "net/trust_store.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdio>
#include <filesystem>

#include "support/scratch_folder.h"
#include "velmora/content_service/test_pki.h"

namespace velmora::net {
namespace {

bool store_holds(X509_STORE* store, X509* certificate) {
  X509_STORE_lock(store);
  bool found = false;
  STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
  for (int i = 0; !found && i < sk_X509_OBJECT_num(objects); ++i) {
    X509* held = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
    found = held != nullptr && X509_cmp(held, certificate) == 0;
  }
  X509_STORE_unlock(store);
  return found;
}

X509* first_certificate(const std::filesystem::path& pem) {
  FILE* file = std::fopen(pem.c_str(), "r");
  if (file == nullptr) return nullptr;
  X509* certificate = PEM_read_X509(file, nullptr, nullptr, nullptr);
  std::fclose(file);
  return certificate;
}

TEST(TrustStore, IsReadOncePerProcessAndWidenedForAnExtraAuthority) {
  const auto first = shared_trust_store();
  const auto second = shared_trust_store();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first.get(), second.get());

  // The system bundle libcurl would read is in it.
  const char* bundle = curl_version_info(CURLVERSION_NOW)->cainfo;
  ASSERT_NE(bundle, nullptr);
  X509* system_root = first_certificate(bundle);
  ASSERT_NE(system_root, nullptr);
  EXPECT_TRUE(store_holds(first.get(), system_root));

  velmora::testing::ScratchFolder folder;
  const auto pki = content_service::make_test_pki(folder.path(), {"localhost"});
  ASSERT_TRUE(pki.ok()) << pki.error();
  X509* authority = first_certificate(pki->ca_file);
  ASSERT_NE(authority, nullptr);
  const auto widened = trust_store_with(pki->ca_file);
  ASSERT_NE(widened, nullptr);
  EXPECT_NE(widened.get(), first.get());
  EXPECT_TRUE(store_holds(widened.get(), system_root));
  EXPECT_TRUE(store_holds(widened.get(), authority));
  EXPECT_FALSE(store_holds(first.get(), authority));  // the shared store stays as it was

  EXPECT_EQ(trust_store_with(folder.path() / "missing.pem"), nullptr);
  X509_free(system_root);
  X509_free(authority);
}

}  // namespace
}  // namespace velmora::net
