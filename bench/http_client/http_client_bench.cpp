// The cost of a new client: requests to the loopback content service, each on a client of its own
// (a new connection every time), beside the same requests over one client (its connection kept).
// The difference is what setting up a client and a connection costs, certificate store included.
//   bench_http_client [requests, default 30]
#include <velmora/settings.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "content_bench.h"
#include "content_service_bench.h"
#include "net/http_client.h"

namespace {

using Clock = std::chrono::steady_clock;

bool fetch(velmora::net::HttpClient& client, const std::string& url) {
  auto response = client.get(url);
  return response && response->is_success() && response->bytes().ok();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velmora;
  const int count = argc > 1 ? std::atoi(argv[1]) : 30;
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
