#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for the given number of seconds (default
# 60), all at once. Fails when any of them finds a crash, leak or sanitizer report.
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
# The page input's seeds also hold an address of each page file, made from the page build's table.
page_seeds="build/fuzz/seeds/page_input"
rm -rf "$page_seeds" && mkdir -p "$page_seeds"
node -e '
  const { readFileSync, writeFileSync } = require("node:fs");
  const [table, folder] = process.argv.slice(1);
  JSON.parse(readFileSync(table, "utf8")).files.forEach((file, n) =>
    writeFileSync(`${folder}/url_${n}`, `velmora://localhost${file.key}?v=1#x`));
' build/fuzz/apps/desktop/web/embed/page_files.json "$page_seeds"
# The targets run side by side, each for the same time: the stage takes about one target's time.
pids=()
for name in "${targets[@]}"; do
  target="build/fuzz/fuzz/$name"
  mkdir -p "$corpus_root/$name"
  seeds="fuzz/seeds/${name#fuzz_}"
  extra=()
  [ -d "$seeds" ] && extra+=("$seeds")
  [ "$name" = fuzz_page_input ] && extra+=("$page_seeds")
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$corpus_root/$name-" "$corpus_root/$name" "${extra[@]}" >"$corpus_root/$name.log" 2>&1 &
  pids+=($!)
done
failed=0
for i in "${!targets[@]}"; do
  name="${targets[$i]}"
  status=0
  wait "${pids[$i]}" || status=$?
  echo "== fuzz $name for ${seconds}s: $([ "$status" = 0 ] && echo passed || echo "FAILED (status $status)")"
  tail -n 20 "$corpus_root/$name.log"
  [ "$status" = 0 ] || failed=1
done
exit "$failed"
