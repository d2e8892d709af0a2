// The certificate authorities the HTTP clients trust, read once per process.
//
// Reading the system's bundle is by far the slowest part of setting up a connection (some 150
// certificates parsed from PEM), so it is done once, on first use, into one store that every client
// and every connection of the process shares. The store holds what libcurl would load for a
// connection of its own (its built-in bundle file and folder), with the same verification flags,
// plus the build's own authorities.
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

}  // namespace velmora::net
