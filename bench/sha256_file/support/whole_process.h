// Fair comparisons for the benchmarks: our side and its peer both timed as whole processes (our
// side is the benchmark's own executable run again in a child mode that does the one operation and
// exits), in rounds that alternate which side goes first, the figure being the median of the
// rounds' ratios. Each figure is printed on one line starting with "figure:", with its target and
// "ok" or "MISSED", which scripts/bench.sh gathers into its summary.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "content_bench.h"

extern char** environ;

namespace velmora::bench {

struct ProcessRun {
  double seconds = 0;              // from the start of the process to its end
  std::uint64_t peak_rss_kib = 0;  // its peak resident set
};

// Runs a program (found on PATH) to its end, standard output to `stdout_file`, standard error to
// /dev/null. Throws when it cannot start or does not exit with 0.
inline ProcessRun run_process_timed(const std::vector<std::string>& argv,
                                    const std::string& stdout_file = "/dev/null") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const auto start = std::chrono::steady_clock::now();
  const int started = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) throw std::runtime_error("cannot start " + argv[0]);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(argv[0] + " failed");
  return {seconds, static_cast<std::uint64_t>(usage.ru_maxrss)};
}

// This benchmark's own executable, for its child mode.
inline std::string self_executable() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

struct Paired {
  std::vector<double> ours;
  std::vector<double> peer;
  std::vector<double> ratios;  // ours / peer, round by round
  std::uint64_t ours_peak_rss_kib = 0;

  [[nodiscard]] double ratio() const { return median(ratios); }
};

// `rounds` rounds of one run of each side, the side that goes first alternating. `prepare`, when
// given, runs before each run of either side (to empty a target folder, say) and is not timed.
inline Paired paired_runs(int rounds, const std::function<ProcessRun()>& ours,
                          const std::function<ProcessRun()>& peer,
                          const std::function<void()>& prepare = nullptr) {
  Paired paired;
  for (int round = 0; round < rounds; ++round) {
    ProcessRun a;
    ProcessRun b;
    const auto run = [&](const std::function<ProcessRun()>& side) {
      if (prepare) prepare();
      return side();
    };
    if (round % 2 == 0) {
      a = run(ours);
      b = run(peer);
    } else {
      b = run(peer);
      a = run(ours);
    }
    paired.ours.push_back(a.seconds);
    paired.peer.push_back(b.seconds);
    paired.ratios.push_back(a.seconds / b.seconds);
    paired.ours_peak_rss_kib = std::max(paired.ours_peak_rss_kib, a.peak_rss_kib);
  }
  return paired;
}

// "figure: <what> <value> (target <= <target>): ok" or "... MISSED".
inline bool report_figure(const std::string& what, double value, double target, const std::string& unit) {
  const bool met = value <= target;
  std::printf("figure: %s %.2f%s (target <= %.2f%s): %s\n", what.c_str(), value, unit.c_str(), target,
              unit.c_str(), met ? "ok" : "MISSED");
  return met;
}

// The medians of both sides and their paired ratio, as a figure against `target`.
inline bool report_paired(const std::string& what, const Paired& paired, const std::string& peer_name,
                          double target) {
  std::printf("  %-44s median %9.3f ms\n", what.c_str(), median(paired.ours) * 1e3);
  std::printf("  %-44s median %9.3f ms\n", peer_name.c_str(), median(paired.peer) * 1e3);
  return report_figure(
      what + " / " + peer_name + ", median of " + std::to_string(paired.ratios.size()) + " paired runs:",
      paired.ratio(), target, "x");
}

// A PEM bundle of the system's authorities (the file libcurl reads) and `extra`, for a peer such as
// curl to trust exactly what the launcher's client trusts when the test network adds `extra`.
inline std::filesystem::path system_bundle_with(const std::filesystem::path& extra,
                                                const std::filesystem::path& out) {
  std::ofstream bundle(out, std::ios::binary);
  for (const char* part : {"/etc/ssl/certs/ca-certificates.crt", extra.c_str()}) {
    std::ifstream in(part, std::ios::binary);
    bundle << in.rdbuf() << "\n";
  }
  return out;
}

}  // namespace velmora::bench
