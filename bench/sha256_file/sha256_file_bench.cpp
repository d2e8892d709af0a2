// sha256_file against `openssl dgst -sha256` on the same 1 GiB file in the page cache, both timed
// as whole processes in alternating rounds; `sha256sum` is timed beside them.
//   bench_sha256_file [size in MiB, default 1024] [rounds, default 5]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "content/file_digest.h"
#include "content_bench.h"
#include "whole_process.h"

int main(int argc, char** argv) {
  using namespace velmora;
  // A failed digest exits 1, which run_process_timed in the parent turns into a thrown error.
  if (argc == 3 && std::string(argv[1]) == "--run") {
    auto digest = content::sha256_file(argv[2]);
    if (!digest) return 1;
    std::printf("%s\n", digest->c_str());
    return 0;
  }
  const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  bench::ScratchFolder scratch("sha256");
  const auto file = scratch.path() / "big.bin";
  {
    std::ofstream out(file, std::ios::binary);
    const std::string block = bench::pseudo_random_bytes(1 << 20, 7);
    // One 1 MiB block from seed 7, written `mib` times: the default 1024 gives 1 GiB.
    for (std::size_t i = 0; i < mib; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  // Without this, the first timed round would also pay for reading from disk.
  bench::warm(file);

  // The same digest as the reference tool.
  const auto ours_out = scratch.path() / "ours.txt";
  const auto reference_out = scratch.path() / "openssl.txt";
  bench::run_process_timed({bench::self_executable(), "--run", file.string()}, ours_out.string());
  // "-r" puts the hex digest first, so the first word read below matches our output's form.
  bench::run_process_timed({"openssl", "dgst", "-sha256", "-r", file.string()}, reference_out.string());
  std::string digest;
  std::string reference_digest;
  std::ifstream(ours_out) >> digest;
  std::ifstream(reference_out) >> reference_digest;
  if (reference_digest != digest) {
    std::printf("digest %s differs from openssl's %s\n", digest.c_str(), reference_digest.c_str());
    return 1;
  }

  const auto paired = bench::paired_runs(
      rounds,
      [&] {
        return bench::run_process_timed({bench::self_executable(), "--run", file.string()});
      },
      [&] {
        return bench::run_process_timed({"openssl", "dgst", "-sha256", file.string()});
      });
  std::vector<double> coreutils;
  for (int i = 0; i < rounds; ++i)
    coreutils.push_back(bench::run_process_timed({"sha256sum", file.string()}).seconds);

  const double bytes = static_cast<double>(mib) * 1024 * 1024;
  std::printf("sha256_file over %zu MiB in the page cache, whole processes\n", mib);
  std::printf("  %-44s median %9.3f ms  (%.0f MB/s)\n", "sha256sum", bench::median(coreutils) * 1e3,
              bytes / bench::median(coreutils) / 1e6);
  // Exits 3 when the median paired ratio exceeds 1.05, that is, when ours takes over 5% longer
  // than openssl.
  return bench::report_paired("sha256_file", paired, "openssl dgst -sha256", 1.05) ? 0 : 3;
}
