// sha256_file against the reference tools on the same 1 GiB file, held in the page cache.
//   bench_sha256_file [size in MiB, default 1024]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "content/delta_patch.h"
#include "content_bench.h"

int main(int argc, char** argv) {
  using namespace velmora;
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
  bench::ScratchFolder scratch("sha256");
  const auto file = scratch.path() / "big.bin";
  {
    std::ofstream out(file, std::ios::binary);
    const std::string block = bench::pseudo_random_bytes(1 << 20, 7);
    for (std::size_t i = 0; i < mib; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  bench::warm(file);

  std::string digest;
  const double ours = bench::best_of(3, [&] {
    auto result = content::sha256_file(file);
    if (!result) std::abort();
    digest = *result;
  });
  const double openssl = bench::best_of(3, [&] {
    bench::run_command({"openssl", "dgst", "-sha256", file.string()});
  });
  const double coreutils = bench::best_of(3, [&] { bench::run_command({"sha256sum", file.string()}); });

  // The same digest as the reference tool.
  const auto reference = scratch.path() / "openssl.txt";
  bench::run_command({"openssl", "dgst", "-sha256", "-r", file.string()}, reference.string());
  std::ifstream reference_in(reference);
  std::string reference_digest;
  reference_in >> reference_digest;
  if (reference_digest != digest) {
    std::printf("digest differs from openssl's: %s\n", reference_digest.c_str());
    return 1;
  }

  const double bytes = static_cast<double>(mib) * 1024 * 1024;
  std::printf("sha256_file over %zu MiB in the page cache (best of 3), digest %s\n", mib, digest.c_str());
  std::printf("  %-22s %8.3f s  %8.0f MB/s\n", "sha256_file", ours, bytes / ours / 1e6);
  std::printf("  %-22s %8.3f s  %8.0f MB/s\n", "openssl dgst -sha256", openssl, bytes / openssl / 1e6);
  std::printf("  %-22s %8.3f s  %8.0f MB/s\n", "sha256sum", coreutils, bytes / coreutils / 1e6);
  std::printf("  throughput vs openssl:   %.2f (want >= 0.9)\n", openssl / ours);
  std::printf("  throughput vs sha256sum: %.2f\n", coreutils / ours);
  return 0;
}
