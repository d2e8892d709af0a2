// Fair comparisons for the benchmarks: our side and its peer both timed as whole processes (our
// side is the benchmark's own executable run again in a child mode that does the one operation and
// exits), in rounds that alternate which side goes first, the figure being the median of the
// rounds' ratios. Each figure is printed on one line starting with "figure:", with its target and
// "ok" or "MISSED", which scripts/bench.sh gathers into its summary.
#pragma once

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

namespace velmora::bench {

// This benchmark's own executable, for its child mode.
inline std::string self_executable() {
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

struct Paired {
  std::vector<double> ours;
  std::vector<double> peer;
  std::vector<double> ours_cpu;  // CPU seconds of each run of ours
  std::vector<double> peer_cpu;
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
    paired.ours_cpu.push_back(a.cpu_seconds);
    paired.peer_cpu.push_back(b.cpu_seconds);
    paired.ratios.push_back(a.seconds / b.seconds);
    paired.ours_peak_rss_kib = std::max(paired.ours_peak_rss_kib, a.peak_rss_kib);
  }
  return paired;
}

// Runs of several sides taken in the same rounds, the side that goes first turning from round to
// round: runs[side][round].
inline std::vector<std::vector<ProcessRun>> rotated_runs(
    int rounds, const std::vector<std::function<ProcessRun()>>& sides) {
  std::vector<std::vector<ProcessRun>> runs(sides.size());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t k = 0; k < sides.size(); ++k) {
      const std::size_t side = (static_cast<std::size_t>(round) + k) % sides.size();
      runs[side].push_back(sides[side]());
    }
  }
  return runs;
}

// Two sides' runs of the same rounds as a pair.
inline Paired paired_of(const std::vector<ProcessRun>& ours, const std::vector<ProcessRun>& peer) {
  Paired paired;
  for (std::size_t i = 0; i < ours.size() && i < peer.size(); ++i) {
    paired.ours.push_back(ours[i].seconds);
    paired.peer.push_back(peer[i].seconds);
    paired.ours_cpu.push_back(ours[i].cpu_seconds);
    paired.peer_cpu.push_back(peer[i].cpu_seconds);
    paired.ratios.push_back(ours[i].seconds / peer[i].seconds);
    paired.ours_peak_rss_kib = std::max(paired.ours_peak_rss_kib, ours[i].peak_rss_kib);
  }
  return paired;
}

// "figure: <what> <value> (target <= <target>; load <L> on <N> cores): ok" or "... MISSED", with the
// machine's load as the figure is given (scripts/bench.sh warns when it was high).
inline bool report_figure(const std::string& what, double value, double target, const std::string& unit) {
  const bool met = value <= target;
  const MachineLoad load = machine_load();
  std::printf("figure: %s %.2f%s (target <= %.2f%s; load %.1f on %u cores): %s\n", what.c_str(), value,
              unit.c_str(), target, unit.c_str(), load.one_minute, load.cores, met ? "ok" : "MISSED");
  return met;
}

// One side's median wall time with the median CPU time of the same runs beside it.
inline void print_side(const std::string& name, const std::vector<double>& wall,
                       const std::vector<double>& cpu) {
  std::printf("  %-44s median %9.3f ms wall, %9.3f ms CPU\n", name.c_str(), median(wall) * 1e3,
              median(cpu) * 1e3);
}

// The medians of both sides and their paired ratio, as a figure against `target`.
inline bool report_paired(const std::string& what, const Paired& paired, const std::string& peer_name,
                          double target) {
  print_side(what, paired.ours, paired.ours_cpu);
  print_side(peer_name, paired.peer, paired.peer_cpu);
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
