// verify_and_repair_game over a game folder that matches its manifest (every file hashed, nothing to
// repair), the manifest coming signed from the content service stand-in on loopback (the command
// checks the signature with the benchmark's own key, as it checks the built-in one), against the plain
// parallel hasher: a process that only opens, reads (1 MiB at a time) and hashes the same files on
// every core, with nothing else (no manifest, no checks, no events): what any verify could take at
// best here. `xargs -P<cores> openssl dgst -sha256` over the same files is timed beside them for
// information. All whole processes, in rounds that turn which goes first, files in the page cache;
// each figure gives CPU seconds beside wall time. The machine's hashing limit is measured with
// `openssl speed -multi <cores>`. Two cases: 1 GiB in 100 files, and 20,000 small files.
// A third figure is the serial part before hashing (a new process's manifest fetch, decoding and
// parsing) against the hashing, which it must not outlast.
//   bench_verify_repair [rounds, default 5]
//   bench_verify_repair --case <file count> <total KiB> [rounds]
//   bench_verify_repair --serve <file count> <total KiB> [ms per 64 KiB of manifest]
//     sets up one case and prints the command line of one verify against it (for a profiler, or to
//     time another build's verify against the same folder); with a pace, the service sends the
//     manifest 64 KiB at a time with that wait before each piece, as a slower link would.
//
// Target: verify at most 1.1 times the plain parallel hasher in both cases.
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
#include "manifest_signing.h"
#include "velmora/digest.h"
#include "velmora/settings.h"
#include "whole_process.h"

namespace {

using namespace velmora;
using Clock = std::chrono::steady_clock;

constexpr double MAX_RATIO_TO_PLAIN_HASHER = 1.1;

// One verify as the command runs it, checking the signature with `public_key`: whether every file
// was found intact under a valid signature.
bool verify_once(const std::string& game, std::size_t expected, const std::string& public_key) {
  bench::NullEventSink events;
  auto verified = content::verify_and_repair_with_key(events, game, std::nullopt, public_key);
  return verified && verified->verified_ok == expected && verified->signature_valid;
}

// Child mode: one verify (or, with --phases, the manifest fetch alone and then one verify, each
// timed inside the process). Arguments: mode, game folder, authority file, port, file count, the
// manifest's public key.
int run_child(const std::vector<std::string>& args) {
  bench::join_loopback(args[2], args[3]);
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
    const bool verified = verify_once(args[1], expected, args[5]);
    const auto end = Clock::now();
    if (!verified) return 1;
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    std::printf("%f %f\n", seconds(fetched_at - start),
                seconds(end - again_at) - seconds(again_at - fetched_at));
    return 0;
  }
  return verify_once(args[1], expected, args[5]) ? 0 : 1;
}

// The machine's SHA-256 limit in bytes per second on `cores` cores, as `openssl speed -multi`
// measures it (one process per core hashing 1 MiB blocks in memory); 0 when it cannot be read.
double measured_hashing_rate(unsigned cores, const bench::ScratchFolder& scratch) {
  const auto out = scratch.path() / "speed.txt";
  try {
    bench::run_command({"openssl", "speed", "-multi", std::to_string(cores), "-evp", "sha256", "-bytes",
                        "1048576", "-seconds", "1"},
                       out.string());
  } catch (const std::exception&) {
    return 0;
  }
  // The summary's last line: "sha256  <rate>k" (thousands of bytes per second).
  std::ifstream in(out);
  double rate = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("sha256", 0) == 0) rate = std::strtod(line.c_str() + 6, nullptr) * 1000;
  }
  return rate;
}

// Child mode, the plain parallel hasher: the listed files hashed on every core and nothing else,
// as a whole process like the others.
int run_files_alone(const std::string& list_file) {
  std::vector<std::string> paths;
  std::ifstream list(list_file);
  for (std::string line; std::getline(list, line);) paths.push_back(line);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  const auto hash = [&] {
    std::string buffer(1u << 20, '\0');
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

bool run_case(std::size_t count, std::size_t total_kib, int rounds, bool serve_only = false,
              std::chrono::milliseconds pace = std::chrono::milliseconds(0)) {
  bench::ScratchFolder scratch("verify");
  const auto game = scratch.path() / "game";
  manifest::LauncherManifest manifest = bench::release_manifest();
  const auto list = scratch.path() / "files.txt";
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
    }
  }
  for (const auto& file : manifest.files) bench::warm(game / file.path);
  const signing::KeyPair keys = signing::generate_key_pair();
  const auto loopback = bench::serve_release(scratch.path(), manifest, keys.seed_hex);
  if (!loopback) return false;
  if (pace.count() > 0) {
    const auto size = std::filesystem::file_size(scratch.path() / "release" / "manifest.json");
    loopback->service().set_fault(
        "/v1/games/samp-dl/manifest",
        {.pieces = std::vector<std::size_t>(static_cast<std::size_t>(size / (64 << 10)) + 1, 64 << 10),
         .piece_delay = pace});
  }

  const unsigned cores = std::max(1U, std::thread::hardware_concurrency());
  const std::string per_process = std::to_string((count + cores - 1) / cores);
  std::vector<std::string> child = {bench::self_executable(), "--run", game.string()};
  for (auto& arg : bench::loopback_arguments(*loopback)) child.push_back(arg);
  child.push_back(std::to_string(count));
  child.push_back(keys.public_key_hex);
  if (serve_only) {
    // For a profiler: the command line of one verify against this folder and service.
    for (const auto& arg : child) std::printf("%s ", arg.c_str());
    std::printf("\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::hours(1));
    return true;
  }
  const std::string plain_name = "plain parallel hasher, " + std::to_string(cores) + " threads";
  const std::string peer_name = "xargs -P" + std::to_string(cores) + " -n" + per_process + " openssl dgst";
  const auto runs = bench::rotated_runs(
      rounds, {[&] { return bench::run_process_timed(child); },
               [&] {
                 return bench::run_process_timed({bench::self_executable(), "--files-alone", list.string()});
               },
               [&] {
                 return bench::run_process_timed({"xargs", "-a", list.string(), "-P", std::to_string(cores),
                                                  "-n", per_process, "openssl", "dgst", "-sha256"});
               }});
  const auto against_plain = bench::paired_of(runs[0], runs[1]);
  const auto against_peer = bench::paired_of(runs[0], runs[2]);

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
  const double rate = measured_hashing_rate(cores, scratch);

  const std::string what = "verify_and_repair_game, " + std::to_string(count) + " files, " +
                           std::to_string(total_kib >> 10) + " MiB";
  std::printf("%s (%u cores, page cache)\n", what.c_str(), cores);
  bench::print_side(what, against_plain.ours, against_plain.ours_cpu);
  bench::print_side(plain_name, against_plain.peer, against_plain.peer_cpu);
  bench::print_side(peer_name, against_peer.peer, against_peer.peer_cpu);
  if (rate > 0) {
    // How near each side comes to what the cores can hash at best (nothing read, nothing opened).
    const double limit = static_cast<double>(total_kib << 10) / rate;
    const auto share = [&](const std::vector<double>& wall) { return 100 * limit / bench::median(wall); };
    std::printf(
        "  %-44s        %9.3f ms       (verify at %.0f%% of it, the plain hasher at %.0f%%, openssl at "
        "%.0f%%)\n",
        ("limit by openssl speed -multi " + std::to_string(cores)).c_str(), limit * 1e3,
        share(against_plain.ours), share(against_plain.peer), share(against_peer.peer));
  }
  std::printf("  %-44s        %9.2fx\n", ("verify / " + peer_name + " (information)").c_str(),
              against_peer.ratio());
  bool met = bench::report_figure(
      what + " / " + plain_name + ", median of " + std::to_string(rounds) + " rounds:", against_plain.ratio(),
      MAX_RATIO_TO_PLAIN_HASHER, "x");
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
  if (args.size() == 6 && (args[0] == "--run" || args[0] == "--phases")) return run_child(args);
  if (args.size() == 2 && args[0] == "--files-alone") return run_files_alone(args[1]);
  if ((args.size() == 3 || args.size() == 4) && args[0] == "--serve") {
    const std::chrono::milliseconds pace(args.size() == 4 ? std::stoul(args[3]) : 0);
    return run_case(std::stoul(args[1]), std::stoul(args[2]), 1, true, pace) ? 0 : 3;
  }
  if (args.size() >= 3 && args[0] == "--case") {
    const int rounds = args.size() > 3 ? std::stoi(args[3]) : 5;
    return run_case(std::stoul(args[1]), std::stoul(args[2]), rounds) ? 0 : 3;
  }
  const int rounds = !args.empty() ? std::stoi(args[0]) : 5;
  bool met = run_case(100, 1024 * 1024, rounds);
  met = run_case(20000, 20000 * 6, rounds) && met;
  return met ? 0 : 3;
}
