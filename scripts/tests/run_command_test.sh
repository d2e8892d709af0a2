#!/usr/bin/env bash
# The README's run command as a newcomer runs it: scripts/run.sh with fresh data folders, under an
# X server of the test's own and on a loopback of its own (a new network namespace, so another
# run.sh or test run on the machine may hold 127.0.0.1:8443 meanwhile). It passes when
#   - run.sh says what it does, one line per stage;
#   - the window titled "GTA: Velmora Launcher" shows the rendered page (its dark background and its
#     blue language pill, not an empty frame);
#   - a second run.sh meanwhile is refused with a clear message and breaks nothing;
#   - the player's click on the page's close button ends run.sh with status 0 and the content
#     service with it (its port is free again).
# Screenshots land in build/run-command/.
set -euo pipefail
cd "$(dirname "$0")/../.."

fail() {
  echo "run command test: FAILED: $*" >&2
  exit 1
}

if [ -z "${VELMORA_OWN_NETWORK:-}" ]; then
  if [ "$(id -u)" = 0 ]; then isolate=(unshare --net); else isolate=(unshare --user --map-current-user --net); fi
  if ! "${isolate[@]}" true 2>/dev/null; then
    fail "this machine gives the test no network namespace of its own (${isolate[*]} is refused); the" \
      "demo launcher is built for 127.0.0.1:8443, which must be the test's alone"
  fi
  exec env VELMORA_OWN_NETWORK=1 "${isolate[@]}" -- "$0" "$@"
fi
ip link set lo up

shots=build/run-command
rm -rf "$shots"
mkdir -p "$shots"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/velmora-run-command.XXXXXX")"
pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do { wait "$pid"; } 2>/dev/null || true; done
  rm -rf "$scratch"
}
trap cleanup EXIT

port_taken() { (exec 3<>/dev/tcp/127.0.0.1/8443) 2>/dev/null; }

# An X server that says its display number once it accepts connections, and that never resets
# when its last client leaves (a reset drops a connection being set up: the launcher's, when it
# connects as xdotool disconnects).
setsid Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$scratch/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 600); do
  [ "$(wc -l <"$scratch/display")" -ge 1 ] && break
  sleep 0.1
done
[ "$(wc -l <"$scratch/display")" -ge 1 ] || fail "Xvfb did not report its display"
export DISPLAY=":$(head -n 1 "$scratch/display")" XAUTHORITY=
unset WAYLAND_DISPLAY

# A player's machine as the launcher sees it on its first start.
mkdir -p "$scratch/run"
chmod 700 "$scratch/run"
export LOCALAPPDATA="$scratch/local" XDG_DATA_HOME="$scratch/data" XDG_CACHE_HOME="$scratch/cache" \
  XDG_CONFIG_HOME="$scratch/config" XDG_RUNTIME_DIR="$scratch/run" TMPDIR="$scratch/tmp"
mkdir -p "$TMPDIR"

log="$shots/run.log"
setsid ./scripts/run.sh >"$log" 2>&1 &
run=$!
pids+=("$run")
echo "run command test: scripts/run.sh started (its output: $log)"

window=""
deadline=$((SECONDS + 3600))  # a fresh clone builds first
while [ -z "$window" ]; do
  if ! kill -0 "$run" 2>/dev/null; then
    cat "$log" >&2
    fail "scripts/run.sh ended before its window showed"
  fi
  [ "$SECONDS" -lt "$deadline" ] || fail "no window after an hour"
  window="$(xdotool search --onlyvisible --name '^GTA: Velmora Launcher$' 2>/dev/null | head -n 1 || true)"
  [ -n "$window" ] || sleep 0.5
done

# The window's place on the screen (X, Y, WIDTH, HEIGHT).
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" = 1024 ] && [ "$HEIGHT" = 640 ] || fail "the window is ${WIDTH}x$HEIGHT, not 1024x640"
shot() { import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$shots/$1.png"; }
# How many pixels of the screenshot lie near a colour.
pixels_near() {
  convert "$shots/$1.png" ${3:+-crop "$3" +repage} -fuzz 6% -fill white -opaque "$2" -fill black +opaque white \
    -format '%[fx:round(mean*w*h)]' info:
}
brightness() { convert "$shots/$1.png" -colorspace Gray -format '%[fx:mean]' info:; }

# Distinct colours in a part of the screenshot.
colours_in() { convert "$shots/$1.png" -crop "$2" +repage -format '%k' info:; }

# The page is drawn: its dark background fills most of the window, the current language pill
# (#0284c7) is there, as it is only once the page's script has rendered the view, and the banner
# image behind the title shows (thousands of colours where an empty page has a handful).
rendered=0
for _ in $(seq 120); do
  shot page
  if [ "$(pixels_near page '#0284c7' 200x60+824+0)" -gt 100 ] && [ "$(colours_in page 1024x300+0+60)" -gt 500 ] &&
    awk -v b="$(brightness page)" 'BEGIN { exit !(b < 0.3) }'; then
    rendered=1
    break
  fi
  sleep 0.5
done
[ "$rendered" = 1 ] || fail "the window never showed the rendered page (see $shots/page.png)"
echo "run command test: the window shows the page ($shots/page.png)"

# Every stage said what it was doing, in order.
expected=("setting up" "building the launcher (the first time takes several minutes)" "publishing the demo release"
  "serving https://127.0.0.1:8443" "opening the launcher")
line=0
for stage in "${expected[@]}"; do
  found="$(grep -n -F "run: $stage" "$log" | head -n 1 | cut -d: -f1)"
  [ -n "$found" ] || fail "run.sh did not say \"$stage\""
  [ "$found" -gt "$line" ] || fail "run.sh said \"$stage\" out of order"
  line=$found
done

# A second run.sh while this one is open: refused before it builds, with what to do.
second=0
timeout 600 ./scripts/run.sh >"$shots/second-run.log" 2>&1 || second=$?
[ "$second" = 1 ] || fail "a second run.sh ended with status $second, not 1: $(cat "$shots/second-run.log")"
grep -q "127.0.0.1:8443 is already in use" "$shots/second-run.log" ||
  fail "a second run.sh did not say the port is in use: $(cat "$shots/second-run.log")"
kill -0 "$run" 2>/dev/null || fail "the first run.sh ended when a second one was started"
curl -fsS --cacert build/demo-kit/tls/ca.pem -o /dev/null https://127.0.0.1:8443/v1/config ||
  fail "the first run.sh's service stopped answering when a second one was started"
echo "run command test: a second run.sh was refused: $(grep -m 1 'already in use' "$shots/second-run.log")"

# The player points at the close button (it turns red under the pointer) and clicks it.
xdotool mousemove --window "$window" 985 30
hovered=0
for _ in $(seq 20); do
  sleep 0.25
  shot close-button
  if [ "$(pixels_near close-button '#e11d48' 60x60+955+0)" -gt 200 ]; then
    hovered=1
    break
  fi
done
[ "$hovered" = 1 ] || fail "the close button did not light up under the pointer (see $shots/close-button.png)"
xdotool click 1

status=""
for _ in $(seq 600); do
  if ! kill -0 "$run" 2>/dev/null; then
    status=0
    wait "$run" || status=$?
    break
  fi
  sleep 0.1
done
[ -n "$status" ] || fail "scripts/run.sh still runs a minute after the close button was clicked"
[ "$status" = 0 ] || { cat "$log" >&2; fail "scripts/run.sh ended with status $status, not 0"; }
if port_taken; then fail "127.0.0.1:8443 is still served after run.sh ended"; fi
echo "run command test: passed (the close button ended run.sh with status 0 and the service with it)"
