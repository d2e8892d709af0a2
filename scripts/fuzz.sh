#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of seconds (default
# 60). Fails on the first crash, leak or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
if [ "$seconds" = "0" ]; then
  exit 0
fi
targets=(fuzz_manifest fuzz_file_cache fuzz_page_input fuzz_authority_bundle)
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]}"
corpus_root="build/fuzz/corpus"
for name in "${targets[@]}"; do
  target="build/fuzz/fuzz/$name"
  echo "== fuzz $name for ${seconds}s"
  mkdir -p "$corpus_root/$name"
  seeds="fuzz/seeds/${name#fuzz_}"
  extra=()
  [ -d "$seeds" ] && extra+=("$seeds")
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$corpus_root/$name-" "$corpus_root/$name" "${extra[@]}" 2>&1 | tail -n 20
done
