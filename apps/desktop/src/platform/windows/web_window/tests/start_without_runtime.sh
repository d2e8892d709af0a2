#!/usr/bin/env bash
# The Windows launcher's start on a machine without the WebView2 runtime, under Wine (which has
# none): it ends with status 101 and "setting up the application failed" followed by the runtime's
# error text, after deleting a stale "lockfile" of the web view's data folder ("LOCALAPPDATA" as
# Wine gives it to the program); a folder at that path is left alone with the same end. Without
# the loader beside it, the same failure names the loader. No process of the prefix is left behind.
#
# Usage: start_without_runtime.sh <velmora_launcher.exe> <wine prefix of this test>
# The prefix is the test's own (made on the first run, kept for the next), so that waiting for its
# processes waits for nothing else. Wine sets "LOCALAPPDATA" from the prefix at every start, so the
# case without it cannot be made here; the lock path's own test covers it.
set -euo pipefail
launcher="$1"
export WINEPREFIX="$2" WINEDEBUG=-all
scratch="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  # Whatever of the prefix still runs after a failure ends with the test (the prefix is ours alone).
  wineserver -k 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A window needs a display, as on any Windows desktop: an X server of our own on a free number.
exec 3>"$scratch/display"
Xvfb -displayfd 3 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do [ -s "$scratch/display" ] && break; sleep 0.1; done
[ -s "$scratch/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$scratch/display")"

wine wineboot --init >/dev/null 2>&1 || true
wineserver -w
local_app_data="$(winepath -u "$(wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')")"
[ -d "$local_app_data" ] || fail "no LOCALAPPDATA folder in the prefix ($local_app_data)"
lock="$local_app_data/com.velmora.launcher/EBWebView/lockfile"

# Runs the launcher (a copy of it in `folder`); its status and standard error land in the scratch folder.
run() {
  local folder="$1"
  local status=0
  wine "$folder/velmora_launcher.exe" 2>"$scratch/stderr" || status=$?
  echo "$status" >"$scratch/status"
  # Nothing of the run may remain: every process of the prefix ends at once.
  timeout 30 wineserver -w || fail "processes of the launcher are still running 30 s after it ended"
}

expect_setup_failure() {
  local what="$1" reason="$2"
  [ "$(cat "$scratch/status")" = 101 ] || fail "$what: status $(cat "$scratch/status"), not 101; stderr: $(cat "$scratch/stderr")"
  grep -q "^velmora: setting up the application failed: $reason: ..*" "$scratch/stderr" ||
    fail "$what: standard error is not the set-up failure with its reason: $(cat "$scratch/stderr")"
  echo "ok: $what: $(grep '^velmora:' "$scratch/stderr")"
}

with_loader="$scratch/with-loader"
without_loader="$scratch/without-loader"
mkdir -p "$with_loader" "$without_loader"
cp "$launcher" "$(dirname "$launcher")/WebView2Loader.dll" "$with_loader/"
cp "$launcher" "$without_loader/"

rm -rf "$local_app_data/com.velmora.launcher"
run "$with_loader"
expect_setup_failure "no runtime" "the web view runtime cannot be started"

mkdir -p "$(dirname "$lock")"
echo stale >"$lock"
run "$with_loader"
expect_setup_failure "no runtime, stale lock file" "the web view runtime cannot be started"
[ ! -e "$lock" ] || fail "the stale lock file is still there"

rm -rf "$local_app_data/com.velmora.launcher"
mkdir -p "$lock"
run "$with_loader"
expect_setup_failure "no runtime, a folder at the lock path" "the web view runtime cannot be started"
[ -d "$lock" ] || fail "the folder at the lock path is gone"

rm -rf "$local_app_data/com.velmora.launcher"
run "$without_loader"
expect_setup_failure "no loader" "the web view loader .*WebView2Loader.dll cannot be loaded"
