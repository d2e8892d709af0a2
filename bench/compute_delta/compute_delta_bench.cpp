// The delta check with a warm cache over files of kind "res" that the cache settles (no hashing),
// against `find DIR -type f -printf '%s %T@\n'` over the same files: both read the metadata of each
// file, both are whole processes, in alternating rounds. Our process reads the manifest's entries
// from a plain list the benchmark wrote, runs compute_delta (which reads the cache file and sets its
// time or rewrites it) and exits; the time it took to read its list is taken out of its runs (shown).
//   bench_compute_delta [file counts, default 1000 10000 100000]
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "content/delta_check.h"
#include "content/file_cache.h"
#include "content_bench.h"
#include "velmora/digest.h"
#include "whole_process.h"

namespace {

using namespace velmora;

double cpu_now() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Child mode: reads the list, runs the check, and writes down how long (wall and CPU) reading its
// own list took, which the benchmark takes out of its run: the figure is the command's.
int run_child(const std::string& game, const std::string& list, const std::string& report) {
  const auto wall_start = std::chrono::steady_clock::now();
  const double cpu_start = cpu_now();
  manifest::LauncherManifest manifest = bench::release_manifest();
  std::ifstream in(list, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Lines "<path> <size> <sha256>".
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line(text.data() + start, (end == std::string::npos ? text.size() : end) - start);
    const std::size_t first = line.find(' ');
    const std::size_t second = line.rfind(' ');
    manifest.files.push_back({std::string(line.substr(0, first)),
                              std::stoull(std::string(line.substr(first + 1, second - first - 1))),
                              std::string(line.substr(second + 1)), manifest::ManifestFileKind::Res});
    start = end == std::string::npos ? text.size() : end + 1;
  }
  const double list_wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  const double list_cpu = cpu_now() - cpu_start;
  const auto result = content::compute_delta(game, manifest);
  std::ofstream(report) << list_wall << " " << list_cpu << "\n";
  return result.up_to_date_files == manifest.files.size() && !result.needs_update ? 0 : 1;
}

bool run_case(std::size_t count, double target) {
  bench::ScratchFolder scratch("delta");
  const auto game = scratch.path() / "game";
  const auto list = scratch.path() / "entries.txt";
  manifest::LauncherManifest manifest = bench::release_manifest();
  {
    std::ofstream list_out(list);
    for (std::size_t i = 0; i < count; ++i) {
      const std::string path =
          "models/pack" + std::to_string(i % 100) + "/item_" + std::to_string(i) + ".dff";
      const std::string content = bench::pseudo_random_bytes(512 + i % 1024, i);
      bench::write_file(game / path, content);
      manifest.files.push_back(
          {path, content.size(), digest::sha256_hex(content), manifest::ManifestFileKind::Res});
      list_out << path << " " << content.size() << " " << *manifest.files.back().sha256 << "\n";
    }
  }
  // The first pass hashes everything and fills the cache; the timed ones are all cache hits.
  const auto first = content::compute_delta(game.string(), manifest);
  if (first.up_to_date_files != count) {
    std::printf("setup failed: %llu of %zu up to date\n",
                static_cast<unsigned long long>(first.up_to_date_files), count);
    return false;
  }
  const int rounds = count >= 100000 ? 7 : 11;
  const auto report = scratch.path() / "list-reading.txt";
  std::vector<double> list_wall;
  std::vector<double> list_cpu;
  const auto paired = bench::paired_runs(
      rounds,
      [&] {
        auto run = bench::run_process_timed(
            {bench::self_executable(), "--run", game.string(), list.string(), report.string()});
        double wall = 0;
        double cpu = 0;
        std::ifstream(report) >> wall >> cpu;
        list_wall.push_back(wall);
        list_cpu.push_back(cpu);
        run.seconds -= wall;
        run.cpu_seconds -= cpu;
        return run;
      },
      [&] {
        return bench::run_process_timed({"find", game.string(), "-type", "f", "-printf", "%s %T@\\n"});
      });

  // In-process parts, for the record.
  content::FileCacheStore store;
  const double load = bench::best_of(5, [&] { store = content::load_file_cache(game.string()); });
  const double save = bench::best_of(5, [&] { content::save_file_cache(game.string(), store); });
  std::printf("compute_delta over %zu cached \"res\" files\n", count);
  std::printf("  %-44s median %9.3f ms wall, %9.3f ms CPU (taken out of its runs)\n",
              "our process reading its own list", bench::median(list_wall) * 1e3,
              bench::median(list_cpu) * 1e3);
  std::printf("  %-44s   best %9.3f ms\n", "of which cache file read (in process)", load * 1e3);
  std::printf("  %-44s   best %9.3f ms\n", "of which cache file write (in process)", save * 1e3);
  return bench::report_paired("compute_delta, " + std::to_string(count) + " files, warm cache", paired,
                              "find -printf '%s %T@\\n'", target);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--run") return run_child(argv[2], argv[3], argv[4]);
  std::vector<std::size_t> counts;
  for (int i = 1; i < argc; ++i) counts.push_back(std::strtoul(argv[i], nullptr, 10));
  if (counts.empty()) counts = {1000, 10000, 100000};
  bool met = true;
  // At 100,000 files the check is no slower than find; below that a fixed start-up cost weighs more.
  for (const std::size_t count : counts) met = run_case(count, count >= 100000 ? 1.0 : 2.0) && met;
  return met ? 0 : 3;
}
