// The cost of a new client: requests to the loopback content service, each on a client of its own
// (a new connection every time), beside the same requests over one client (its connection kept).
// The difference is what setting up a client and a connection costs, certificate store included.
// Before that, the process's certificate store alone: built from libcurl's bundle file and folder as
// the shared store is (the bundle indexed, its certificates decoded when asked for), beside the same
// store loaded whole by X509_STORE_load_file, in alternating rounds.
//   bench_http_client [requests, default 30]
#include <curl/curl.h>
#include <openssl/x509_vfy.h>
#include <velmora/settings.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "content_bench.h"
#include "content_service_bench.h"
#include "net/http_client.h"
#include "net/trust_store.h"

namespace {

using Clock = std::chrono::steady_clock;

bool fetch(velmora::net::HttpClient& client, const std::string& url) {
  auto response = client.get(url);
  return response && response->is_success() && response->bytes().ok();
}

// The store as it was built before the bundle was indexed: every certificate of the file parsed.
bool load_whole_bundle(const char* file, const char* folder) {
  velmora::net::TrustStorePtr store(X509_STORE_new());
  return store && X509_STORE_load_file(store.get(), file) == 1 &&
         (folder == nullptr || X509_STORE_load_path(store.get(), folder) == 1);
}

bool measure_store(int rounds) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (info == nullptr || info->cainfo == nullptr) return false;
  const char* folder = info->capath;
  std::vector<double> indexed;
  std::vector<double> whole;
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    if (!velmora::net::trust_store_from(info->cainfo, folder != nullptr ? folder : "")) return false;
    indexed.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    start = Clock::now();
    if (!load_whole_bundle(info->cainfo, folder)) return false;
    whole.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::printf("certificate store, bundle indexed (median of %d): %8.3f ms\n", rounds,
              velmora::bench::median(indexed) * 1e3);
  std::printf("certificate store, bundle loaded whole (median of %d): %8.3f ms\n", rounds,
              velmora::bench::median(whole) * 1e3);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velmora;
  const int count = argc > 1 ? std::atoi(argv[1]) : 30;
  if (!measure_store(count)) return 1;
  bench::ScratchFolder scratch("client");
  const auto loopback = bench::serve_release(scratch.path(), bench::release_manifest());
  if (!loopback) return 1;
  const std::string url(settings::DEFAULT_MANIFEST_URL);

  std::vector<double> fresh;
  std::vector<double> reused;
  auto kept = net::HttpClient::create();
  if (!kept || !fetch(*kept, url)) return 1;
  for (int i = 0; i < count; ++i) {
    // Alternating: one request on a new client, one on the kept client.
    auto start = Clock::now();
    auto client = net::HttpClient::create();
    if (!client || !fetch(*client, url)) return 1;
    fresh.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    start = Clock::now();
    if (!fetch(*kept, url)) return 1;
    reused.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  const double fresh_ms = bench::median(fresh) * 1e3;
  const double reused_ms = bench::median(reused) * 1e3;
  std::printf("one request on a new client (median of %d): %8.3f ms\n", count, fresh_ms);
  std::printf("one request on a kept client (median of %d): %8.3f ms\n", count, reused_ms);
  return 0;
}
