#!/usr/bin/env bash
# Builds the benchmarks and runs each one, or only those named (e.g. scripts/bench.sh sha256_file).
# Each prints its measurements side by side with the peer tools it is measured against; every
# figure that has a target is one line "figure: <what> <value> (target <= <target>): ok|MISSED"
# (see bench/support/whole_process.h), with the machine's load as it was taken. At the end
# this script lists every figure together, says plainly which targets were missed, and warns when
# the load was high (other work on the machine then weighs in every figure). Benchmarks are never
# part of the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default
names=("$@")
if [ "${#names[@]}" -eq 0 ]; then
  for dir in bench/*/; do
    [ -f "$dir/CMakeLists.txt" ] && names+=("$(basename "$dir")")
  done
fi
figures="$(mktemp)"
trap 'rm -f "$figures"' EXIT
failed=()
for name in "${names[@]}"; do
  build=build/default
  if [ "$name" = launcher ]; then
    # The launcher as a whole runs in the demo build, against the demo kit (as scripts/run.sh makes it).
    build=build/demo
    cmake --build --preset default --target velmora-sign-manifest velmora-content-service velmora_demo_game >/dev/null
    if [ ! -s build/demo-kit/keys/manifest.pub ] || [ ! -s build/demo-kit/tls/ca.pem ]; then
      tools/demo_release/make_demo_release.sh --build build/default --kit build/demo-kit >/dev/null
    fi
    cmake --preset demo >/dev/null
    cmake --build --preset demo --target bench_launcher >/dev/null
  fi
  exe="$(find "$build/bench/$name" -maxdepth 1 -type f -perm -u+x -name '*bench*' 2>/dev/null | head -n 1)"
  if [ -z "$exe" ]; then
    echo "no benchmark named $name" >&2
    exit 2
  fi
  echo "== $name"
  # A benchmark exits 3 when one of its targets is missed; that is reported below, not fatal here.
  status=0
  "$exe" | tee -a "$figures" || status=$?
  if [ "$status" -ne 0 ] && [ "$status" -ne 3 ]; then failed+=("$name (exit $status)"); fi
done
echo
echo "== figures and targets"
grep '^figure: ' "$figures" | sed 's/^figure: /  /' || echo "  (no figures)"
# The highest one-minute load any figure was taken under, against the core count: above a quarter of
# the cores the figures are a busy machine's.
read -r load cores < <(grep -o 'load [0-9.]* on [0-9]* cores' "$figures" |
  awk '{ if ($2 > max) max = $2; cores = $4 } END { printf "%s %s\n", max + 0, cores + 0 }')
if [ "${cores:-0}" -gt 0 ] && awk -v l="$load" -v c="$cores" 'BEGIN { exit !(l > c / 4 && l > 1) }'; then
  echo "WARNING: the machine was busy (load up to $load on $cores cores): these are not a quiet machine's figures"
fi
missed="$(grep -c '^figure: .*: MISSED$' "$figures" || true)"
total="$(grep -c '^figure: ' "$figures" || true)"
if [ "${#failed[@]}" -gt 0 ]; then
  echo "FAILED to run: ${failed[*]}"
fi
if [ "$missed" -gt 0 ]; then
  echo "MISSED: $missed of $total figures miss their targets:"
  grep '^figure: .*: MISSED$' "$figures" | sed 's/^figure: /  /'
  exit 3
fi
[ "${#failed[@]}" -eq 0 ] || exit 1
echo "All $total figures meet their targets."
