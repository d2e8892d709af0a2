// compute_delta over files of kind "res" that the cache settles (no hashing), against
// `find DIR -type f -printf '%s %T@\n'` over the same files: both read the metadata of each file.
//   bench_compute_delta [file count, default 10000]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "content/delta_patch.h"
#include "content_bench.h"
#include "velmora/digest.h"

int main(int argc, char** argv) {
  using namespace velmora;
  const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 10000;
  bench::ScratchFolder scratch("delta");
  const auto game = scratch.path() / "game";

  manifest::LauncherManifest manifest = bench::release_manifest();
  for (std::size_t i = 0; i < count; ++i) {
    const std::string path = "models/pack" + std::to_string(i % 100) + "/item_" + std::to_string(i) + ".dff";
    const std::string content = bench::pseudo_random_bytes(512 + i % 1024, i);
    bench::write_file(game / path, content);
    manifest.files.push_back(
        {path, content.size(), digest::sha256_hex(content), manifest::ManifestFileKind::Res});
  }

  // The first pass hashes everything and fills the cache; the timed ones are all cache hits.
  const auto first = content::compute_delta(game.string(), manifest);
  if (first.up_to_date_files != count) {
    std::printf("setup failed: %llu of %zu up to date\n",
                static_cast<unsigned long long>(first.up_to_date_files), count);
    return 1;
  }
  content::DeltaCheckResult result;
  const double ours = bench::best_of(7, [&] { result = content::compute_delta(game.string(), manifest); });
  if (result.up_to_date_files != count) return 1;
  const double find = bench::best_of(7, [&] {
    bench::run_command({"find", game.string(), "-type", "f", "-printf", "%s %T@\\n"});
  });

  content::FileCacheStore store;
  const double load = bench::best_of(7, [&] { store = content::load_file_cache(game.string()); });
  const double save = bench::best_of(7, [&] { content::save_file_cache(game.string(), store); });
  std::printf("compute_delta over %zu cached \"res\" files (best of 7)\n", count);
  std::printf("  %-34s %9.3f ms\n", "find -type f -printf '%s %T@\\n'", find * 1e3);
  bench::print_row("compute_delta (warm cache)", ours, find, "find (want <= 2.00x)");
  bench::print_row("  of which: cache file read", load, find, "find");
  bench::print_row("  of which: cache file write", save, find, "find");
  return 0;
}
