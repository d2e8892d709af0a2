#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test: the README's run command as a
# newcomer runs it, the normal build with its tests, the Windows build with its tests under Wine,
# the end-to-end tests of the demo build, the same unit tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, and each fuzz target for a bounded time. Every test runs once: one
# that fails fails the run. At the end it prints how long each stage took. VELMORA_FUZZ_SECONDS
# (default 60) sets the time per fuzz target; 0 skips fuzzing.
set -euo pipefail
cd "$(dirname "$0")/.."

timings=()
stage_name=""
stage_start=0
stage() {
  end_stage
  stage_name="$1"
  stage_start=$SECONDS
  echo "== $1"
}
end_stage() {
  if [ -n "$stage_name" ]; then
    timings+=("$(printf '%4d:%02d  %s%s' $(((SECONDS - stage_start) / 60)) $(((SECONDS - stage_start) % 60)) \
      "$stage_name" "${1:-}")")
  fi
  stage_name=""
}
report() {
  local status=$?
  if [ "$status" -ne 0 ]; then end_stage "  (FAILED)"; else end_stage; fi
  echo "== time per stage (min:s)"
  printf '%s\n' "${timings[@]}"
  printf '%4d:%02d  in all, on %s processors\n' $((SECONDS / 60)) $((SECONDS % 60)) "$(nproc)"
  exit "$status"
}
trap report EXIT

stage "setup (Debian and npm packages)"
./scripts/setup.sh

stage "the run command as a newcomer runs it (scripts/run.sh in a window under Xvfb)"
./scripts/tests/run_command_test.sh

stage "build (default)"
cmake --preset default >/dev/null
cmake --build --preset default
stage "tests (default: unit, page under node and in Chromium, the real window under Xvfb)"
ctest --preset default

# ---- Windows: the MinGW-w64 cross build, its tests under Wine ---------------------------------
# The libraries come from Debian's source packages, cross-built once into a cache outside the clone
# (scripts/windows_deps.sh says how long each build it does takes).
stage "Windows libraries (cross-built from Debian's sources once, then reused)"
./scripts/windows_deps.sh
stage "build (windows: MinGW-w64)"
cmake --preset windows >/dev/null
cmake --build --preset windows
stage "tests (windows: under Wine, one Wine process per test program)"
ctest --preset windows
# ---- end of the Windows block -------------------------------------------------------------------

stage "build (demo: the launcher against the local demo service)"
if [ ! -s build/demo-kit/keys/manifest.pub ] || [ ! -s build/demo-kit/tls/ca.pem ]; then
  tools/demo_release/make_demo_release.sh --build build/default --kit build/demo-kit --kit-only
fi
cmake --preset demo >/dev/null
cmake --build --preset demo
stage "end-to-end tests (the demo launcher in a window under Xvfb, driven through its page)"
ctest --preset demo

stage "build (sanitizers)"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize
stage "tests (sanitizers)"
# The window and browser suites run once, in the default build; the end-to-end suite in the demo build.
ctest --preset sanitize -LE 'window|browser|e2e'

stage "fuzzing (${VELMORA_FUZZ_SECONDS:-60} s per target)"
./scripts/fuzz.sh "${VELMORA_FUZZ_SECONDS:-60}"
