#!/usr/bin/env bash
# Builds the benchmarks and runs each one, or only those named (e.g. scripts/bench.sh sha256_file).
# Each prints its figures side by side with the reference tools it is measured against.
# Benchmarks are never part of the test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default
names=("$@")
if [ "${#names[@]}" -eq 0 ]; then
  for dir in bench/*/; do names+=("$(basename "$dir")"); done
fi
for name in "${names[@]}"; do
  exe="$(find "build/default/bench/$name" -maxdepth 1 -type f -perm -u+x -name '*bench*' 2>/dev/null | head -n 1)"
  if [ -z "$exe" ]; then
    echo "no benchmark named $name" >&2
    exit 2
  fi
  echo "== $name"
  "$exe"
done
