// The cost of serving each page file: every request resolves its address and decodes the file's
// stream again, whole, into a new buffer. Measured against libbrotli's one-shot decode of the same
// stream into a buffer of the right size (the least any decode can cost), in the same process, in
// rounds that alternate which side goes first. For a large file the figure is the median of the
// paired ratios; for a small one it is the request's median time.
//   bench_page_files
#include <brotli/decode.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "content_bench.h"
#include "shell/page_files.h"
#include "whole_process.h"

namespace {

double seconds_of(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  using namespace velmora;
  constexpr int ROUNDS = 21;
  bool all_met = true;
  std::printf(
      "page-file requests against a one-shot libbrotli decode of the same stream (%d paired rounds)\n",
      ROUNDS);
  for (const auto& asset : shell::embedded_assets()) {
    const std::string url = "velmora://localhost" + std::string(asset.key);
    const std::size_t size = shell::resolve_page_file(url).body.size();
    std::vector<std::uint8_t> out(size);
    bench::Paired paired;
    for (int round = 0; round < ROUNDS; ++round) {
      const auto ours = [&] {
        if (shell::resolve_page_file(url).body.size() != size) std::abort();
      };
      const auto peer = [&] {
        std::size_t out_size = out.size();
        if (BrotliDecoderDecompress(asset.data.size(), asset.data.data(), &out_size, out.data()) !=
                BROTLI_DECODER_RESULT_SUCCESS ||
            out_size != size) {
          std::abort();
        }
      };
      double ours_seconds = 0;
      double peer_seconds = 0;
      if (round % 2 == 0) {
        ours_seconds = seconds_of(ours);
        peer_seconds = seconds_of(peer);
      } else {
        peer_seconds = seconds_of(peer);
        ours_seconds = seconds_of(ours);
      }
      paired.ours.push_back(ours_seconds);
      paired.peer.push_back(peer_seconds);
      paired.ratios.push_back(ours_seconds / peer_seconds);
    }
    std::printf("  %-36s %9zu -> %9zu bytes\n", std::string(asset.key).c_str(), asset.data.size(), size);
    // A large file costs its decode: the request may add little to it. A small one costs the lookup
    // and the decoder's set-up, a few microseconds that no ratio describes well: its target is time.
    if (size >= 64 * 1024) {
      all_met = bench::report_paired("request " + std::string(asset.key), paired, "one-shot decode", 1.25) &&
                all_met;
    } else {
      std::printf("  %-44s median %9.3f ms (one-shot decode %9.3f ms)\n",
                  ("request " + std::string(asset.key)).c_str(), bench::median(paired.ours) * 1e3,
                  bench::median(paired.peer) * 1e3);
      all_met = bench::report_figure(
                    "request " + std::string(asset.key) + ", median of " + std::to_string(ROUNDS) + " runs:",
                    bench::median(paired.ours) * 1e3, 1.0, " ms") &&
                all_met;
    }
  }
  return all_met ? 0 : 3;
}
