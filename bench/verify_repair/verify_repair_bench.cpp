// verify_and_repair_game over a game folder that matches its manifest (every file hashed, nothing to
// repair), the manifest coming from the content service stand-in on loopback, against
// `xargs -P<cores> openssl dgst -sha256` over the same files (the machine's parallel hashing rate),
// both whole processes in alternating rounds, files in the page cache; one `sha256sum` process over
// the files is timed beside them. Two cases: 1 GiB in 100 files, and 20,000 small files.
// A third figure is the serial part before hashing (a new process's manifest fetch, decoding and
// parsing) against the hashing, which it must not outlast.
//   bench_verify_repair [rounds, default 5]
//   bench_verify_repair --case <file count> <total KiB> [rounds]
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "content/content_service.h"
#include "content/delta_check.h"
#include "content/verify_repair.h"
#include "content_bench.h"
#include "content_service_bench.h"
#include "velmora/digest.h"
#include "velmora/settings.h"
#include "whole_process.h"

namespace {

using namespace velmora;
using Clock = std::chrono::steady_clock;

// Child mode: one verify (or, with --phases, the manifest fetch alone and then one verify, each
// timed inside the process).
int run_child(const std::vector<std::string>& args) {
  bench::join_loopback(args[2], args[3]);
  bench::NullEventSink events;
  const std::size_t expected = std::stoul(args[4]);
  if (args[0] == "--phases") {
    // The first fetch is the command's serial part as a new process meets it (certificates and
    // all); a second one, timed alone, is taken out of the whole verify to leave its hashing.
    const auto start = Clock::now();
    auto fetched = content::fetch_manifest(settings::DEFAULT_MANIFEST_URL);
    const auto fetched_at = Clock::now();
    if (!fetched || fetched->manifest.files.size() != expected) return 1;
    auto again = content::fetch_manifest(settings::DEFAULT_MANIFEST_URL);
    const auto again_at = Clock::now();
    if (!again) return 1;
    auto verified = content::verify_and_repair_game(events, args[1], std::nullopt);
    const auto end = Clock::now();
    if (!verified || verified->verified_ok != expected) return 1;
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    std::printf("%f %f\n", seconds(fetched_at - start),
                seconds(end - again_at) - seconds(again_at - fetched_at));
    return 0;
  }
  auto verified = content::verify_and_repair_game(events, args[1], std::nullopt);
  return verified && verified->verified_ok == expected ? 0 : 1;
}

// The machine's limit for hashing `bytes`: the time `cores` cores take at one core's SHA-256 rate
// over bytes in memory (no reading, no opening, no work but the digest).
double hashing_limit_seconds(std::size_t bytes, unsigned cores) {
  const std::string block = bench::pseudo_random_bytes(64u << 20, 7);
  const double one = bench::best_of(3, [&] { (void)digest::sha256_hex(block); });
  return static_cast<double>(bytes) / (static_cast<double>(block.size()) / one) / cores;
}

// Child mode: the listed files hashed on every core and nothing else (no manifest, no checks, no
// events): what a verify could take at best here, as a whole process like the others.
int run_files_alone(const std::string& list_file) {
  std::vector<std::string> paths;
  std::ifstream list(list_file);
  for (std::string line; std::getline(list, line);) paths.push_back(line);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto hash = [&] {
    std::string buffer(64u << 10, '\0');
    for (std::size_t i = next++; i < paths.size(); i = next++) {
      const int fd = ::open(paths[i].c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        failed = true;
        continue;
      }
      digest::Sha256 digest;
      ssize_t got = 0;
      while ((got = ::read(fd, buffer.data(), buffer.size())) > 0)
        digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
      ::close(fd);
      if (digest.finish_hex().size() != 64) failed = true;
    }
  };
  std::vector<std::thread> threads;
  for (unsigned i = 0; i < std::max(1U, std::thread::hardware_concurrency()); ++i) threads.emplace_back(hash);
  for (auto& thread : threads) thread.join();
  return failed ? 1 : 0;
}

bool run_case(std::size_t count, std::size_t total_kib, int rounds, double target, bool serve_only = false) {
  bench::ScratchFolder scratch("verify");
  const auto game = scratch.path() / "game";
  manifest::LauncherManifest manifest = bench::release_manifest();
  const auto list = scratch.path() / "files.txt";
  std::vector<std::string> sha256sum = {"sha256sum"};
  {
    std::ofstream list_out(list);
    const std::size_t total = total_kib << 10;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t size = total / count + (i + 1 == count ? total % count : 0);
      const std::string path = "models/set" + std::to_string(i % 50) + "/part" + std::to_string(i) + ".img";
      const std::string content = bench::pseudo_random_bytes(size, i);
      bench::write_file(game / path, content);
      manifest.files.push_back({path, size, digest::sha256_hex(content), manifest::ManifestFileKind::Check});
      list_out << (game / path).string() << "\n";
      sha256sum.push_back((game / path).string());
    }
  }
  for (const auto& file : manifest.files) bench::warm(game / file.path);
  const auto loopback = bench::serve_release(scratch.path(), manifest);
  if (!loopback) return false;

  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  const std::string per_process = std::to_string((count + cores - 1) / cores);
  std::vector<std::string> child = {bench::self_executable(), "--run", game.string()};
  for (auto& arg : bench::loopback_arguments(*loopback)) child.push_back(arg);
  child.push_back(std::to_string(count));
  if (serve_only) {
    // For a profiler: the command line of one verify against this folder and service.
    for (const auto& arg : child) std::printf("%s ", arg.c_str());
    std::printf("\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::hours(1));
    return true;
  }
  const std::string peer_name = "xargs -P" + std::to_string(cores) + " -n" + per_process + " openssl dgst";
  const auto paired = bench::paired_runs(
      rounds, [&] { return bench::run_process_timed(child); },
      [&] {
        return bench::run_process_timed({"xargs", "-a", list.string(), "-P", std::to_string(cores), "-n",
                                         per_process, "openssl", "dgst", "-sha256"});
      });
  std::vector<double> coreutils;
  for (int i = 0; i < std::min(rounds, 3); ++i)
    coreutils.push_back(bench::run_process_timed(sha256sum).seconds);

  std::vector<double> alone;
  for (int i = 0; i < rounds; ++i)
    alone.push_back(
        bench::run_process_timed({bench::self_executable(), "--files-alone", list.string()}).seconds);

  std::vector<double> serial_shares;
  child[1] = "--phases";
  const auto phases = scratch.path() / "phases.txt";
  for (int i = 0; i < rounds; ++i) {
    bench::run_process_timed(child, phases.string());
    double fetch = 0;
    double hashing = 0;
    std::ifstream(phases) >> fetch >> hashing;
    serial_shares.push_back(fetch / std::max(hashing, 1e-9));
  }

  const std::string what = "verify_and_repair_game, " + std::to_string(count) + " files, " +
                           std::to_string(total_kib >> 10) + " MiB";
  std::printf("%s (%u cores, page cache)\n", what.c_str(), cores);
  std::printf("  %-44s median %9.3f ms\n", "sha256sum, one process", bench::median(coreutils) * 1e3);
  // How near each side comes to what the cores could do at best: the peer's figure is only fair
  // where the peer is far from that limit.
  const double limit = hashing_limit_seconds(total_kib << 10, cores);
  std::printf("  %-44s         %9.3f ms  (verify at %.0f%% of it, the peer at %.0f%%)\n",
              ("machine's limit, " + std::to_string(cores) + " cores' SHA-256 rate").c_str(), limit * 1e3,
              100 * limit / bench::median(paired.ours), 100 * limit / bench::median(paired.peer));
  std::printf("  %-44s median %9.3f ms  (%.2fx the peer)\n", "the files alone hashed on every core",
              bench::median(alone) * 1e3, bench::median(alone) / bench::median(paired.peer));
  bool met = bench::report_paired(what, paired, peer_name, target);
  // The part before hashing must not take as long as the hashing itself.
  met = bench::report_figure("verify " + std::to_string(count) +
                                 " files: manifest fetch and reading / the rest of the command:",
                             bench::median(serial_shares), 1.0, "x") &&
        met;
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 5 && (args[0] == "--run" || args[0] == "--phases")) return run_child(args);
  if (args.size() == 2 && args[0] == "--files-alone") return run_files_alone(args[1]);
  if (args.size() == 3 && args[0] == "--serve")
    return run_case(std::stoul(args[1]), std::stoul(args[2]), 1, 1.0, true) ? 0 : 3;
  if (args.size() >= 3 && args[0] == "--case") {
    const int rounds = args.size() > 3 ? std::stoi(args[3]) : 5;
    return run_case(std::stoul(args[1]), std::stoul(args[2]), rounds, 1.0) ? 0 : 3;
  }
  const int rounds = !args.empty() ? std::stoi(args[0]) : 5;
  bool met = run_case(100, 1024 * 1024, rounds, 0.8);
  met = run_case(20000, 20000 * 6, rounds, 0.5) && met;
  return met ? 0 : 3;
}
