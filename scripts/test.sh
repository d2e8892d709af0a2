#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test: the normal build, the same tests
# under AddressSanitizer and UndefinedBehaviorSanitizer, and each fuzz target for a bounded time.
# VELMORA_FUZZ_SECONDS (default 60) sets the time per fuzz target; 0 skips fuzzing.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

echo "== build and test (default)"
cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset default

echo "== demo build (the launcher against the local demo service)"
if [ ! -s build/demo-kit/keys/manifest.pub ] || [ ! -s build/demo-kit/tls/ca.pem ]; then
  tools/demo_release/make_demo_release.sh --build build/default --kit build/demo-kit >/dev/null
fi
cmake --preset demo >/dev/null
cmake --build --preset demo
echo "== end-to-end tests (the demo launcher in a window under Xvfb, driven through its page)"
# Each test starts its own X server, launcher and web processes; one that fails is run once more
# from scratch, and a second failure fails the run.
ctest --preset demo --repeat until-pass:2

echo "== build and test (sanitizers)"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize
# The window and browser suites run once, in the default build; the end-to-end suite in the demo build.
ctest --preset sanitize -LE 'window|browser|e2e'

./scripts/fuzz.sh "${VELMORA_FUZZ_SECONDS:-60}"
