// The certificate authorities the HTTP clients trust, read once per process.
//
// Reading the system's bundle is by far the slowest part of setting up a connection (some 150
// certificates), so it is done once, on first use, into one store that every client and every
// connection of the process shares; and even then only each certificate's structure and subject
// are read, the certificate itself when a verification first asks for its subject
// (authority_bundle.h). The store trusts what libcurl would load for a connection of its own (its
// built-in bundle file and folder), with the same verification flags, plus the build's own
// authorities.
#pragma once

#include <filesystem>
#include <memory>

using X509_STORE = struct x509_store_st;

namespace velmora::net {

struct TrustStoreFree {
  void operator()(X509_STORE* store) const;
};
using TrustStorePtr = std::unique_ptr<X509_STORE, TrustStoreFree>;

// A new reference to the process's store, or null when it cannot be built (the bundle cannot be
// read, the build's authorities do not parse): the caller then leaves the loading to libcurl, which
// reports the failure in its own words on connecting. Safe to call from any thread.
TrustStorePtr shared_trust_store();

// A store trusting what the shared one does plus the authorities in the PEM file `extra`; null when
// the shared store cannot be built or `extra` holds no readable certificate.
TrustStorePtr trust_store_with(const std::filesystem::path& extra);

// A store built as the shared one is, from the bundle file `bundle` and the certificate folder
// `folder` (none when empty) instead of libcurl's; null when the bundle cannot be read (where
// X509_STORE_load_file fails for it). For tests and benchmarks.
TrustStorePtr trust_store_from(const std::filesystem::path& bundle, const std::filesystem::path& folder = {});

}  // namespace velmora::net
