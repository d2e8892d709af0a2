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

echo "== build and test (sanitizers)"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize
ctest --preset sanitize

./scripts/fuzz.sh "${VELMORA_FUZZ_SECONDS:-60}"
