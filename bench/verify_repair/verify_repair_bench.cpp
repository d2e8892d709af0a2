// verify_and_repair_game over a game folder that matches its manifest (every file hashed, nothing
// to repair), with the manifest from the content service stand-in on loopback, against one
// `sha256sum` process over the same files. Files sit in the page cache.
//   bench_verify_repair [file count, default 100] [total MiB, default 1024]
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "content/delta_patch.h"
#include "content/verify_repair.h"
#include "content_bench.h"
#include "content_service_bench.h"
#include "velmora/digest.h"

int main(int argc, char** argv) {
  using namespace velmora;
  const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
  const std::size_t total_mib = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1024;
  bench::ScratchFolder scratch("verify");
  const auto game = scratch.path() / "game";

  manifest::LauncherManifest manifest = bench::release_manifest();
  std::vector<std::string> sha256sum = {"sha256sum"};
  const std::size_t total = total_mib << 20;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t size = total / count + (i + 1 == count ? total % count : 0);
    const std::string path = "models/part" + std::to_string(i) + ".img";
    const std::string content = bench::pseudo_random_bytes(size, i);
    bench::write_file(game / path, content);
    bench::warm(game / path);
    manifest.files.push_back({path, size, digest::sha256_hex(content), manifest::ManifestFileKind::Check});
    sha256sum.push_back((game / path).string());
  }
  const auto loopback = bench::serve_release(scratch.path(), manifest);
  if (!loopback) return 1;

  bench::NullEventSink events;
  content::VerifyResult result;
  const double ours = bench::best_of(5, [&] {
    auto verified = content::verify_and_repair_game(events, game.string(), std::nullopt);
    if (!verified) std::abort();
    result = std::move(verified).value();
  });
  if (result.verified_ok != count) {
    std::printf("unexpected result: %llu verified\n", static_cast<unsigned long long>(result.verified_ok));
    return 1;
  }
  const double reference = bench::best_of(3, [&] { bench::run_command(sha256sum); });

  std::printf("verify_and_repair_game over %zu MiB in %zu files, nothing to repair (%u cores)\n", total_mib,
              count, std::thread::hardware_concurrency());
  std::printf("  %-34s %9.3f ms\n", "sha256sum over the same files", reference * 1e3);
  bench::print_row("verify_and_repair_game", ours, reference, "sha256sum");
  std::printf("  speed-up over sha256sum: %.2f (want >= 5)\n", reference / ours);
  return 0;
}
