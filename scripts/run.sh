#!/usr/bin/env bash
# Sets up the machine, builds the demo launcher, makes the demo release, serves it on loopback over
# HTTPS and opens the launcher (under Xvfb when there is no display). Closing the launcher stops
# the service; the script ends with the launcher's exit status. Arguments go to the launcher.
set -euo pipefail
cd "$(dirname "$0")/.."

port=8443
kit=build/demo-kit
say() { printf 'run: %s\n' "$*"; }

# Something answers a connection on the demo build's fixed address.
port_taken() { (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; }
refuse_taken_port() {
  cat >&2 <<TEXT
run: 127.0.0.1:$port is already in use, and the demo launcher is built to reach its service there.
run: Is another scripts/run.sh open? Close its launcher window, or stop whatever listens on that port
run: (ss -ltnp 'sport = :$port' shows it), then run this again.
TEXT
  exit 1
}

say "setting up (Debian and npm packages; quiet when all are present)"
./scripts/setup.sh --no-windows
# Said before the build, so nobody waits minutes to learn it.
if port_taken; then refuse_taken_port; fi

say "building the launcher (the first time takes several minutes)"
# The kit (signing key, certificate authority, system root) is made with the default build's
# tools; the demo build compiles the kit's public key and authority into the launcher.
cmake --preset default >/dev/null
cmake --build --preset default --target velmora-sign-manifest velmora-content-service velmora_demo_game
tools/demo_release/make_demo_release.sh --build build/default --kit "$kit" --kit-only
cmake --preset demo >/dev/null
cmake --build --preset demo --target velmora_launcher
# shellcheck source=/dev/null
. build/default/programs.sh
service_program=$content_service
# shellcheck source=/dev/null
. build/demo/programs.sh

say "publishing the demo release"
if [ ! -f "$kit/release/manifest.json" ]; then
  tools/demo_release/make_demo_release.sh --build build/default --kit "$kit"
fi

say "serving https://127.0.0.1:$port"
if port_taken; then refuse_taken_port; fi
"$service_program" --root "$kit/release" --cert "$kit/tls/server.pem" --key "$kit/tls/server-key.pem" \
  --port "$port" &
service=$!
trap 'kill "$service" 2>/dev/null || true; wait "$service" 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM
ready=0
for _ in $(seq 100); do
  if curl -fsS --cacert "$kit/tls/ca.pem" -o /dev/null "https://127.0.0.1:$port/v1/config" 2>/dev/null; then
    ready=1
    break
  fi
  if ! kill -0 "$service" 2>/dev/null; then
    if port_taken; then refuse_taken_port; fi
    echo "run: the content service stand-in ended at start (its message is above)" >&2
    exit 1
  fi
  sleep 0.1
done
if [ "$ready" != 1 ]; then
  echo "run: the content service stand-in did not answer within 10 seconds" >&2
  exit 1
fi

say "opening the launcher (close its window to stop)"
status=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # Xvfb has no GPU, and WebKit's painting through Mesa's software GL crashes its page process now
  # and then: it paints on the CPU there.
  WEBKIT_SKIA_ENABLE_CPU_RENDERING=1 xvfb-run -a -s "-screen 0 1280x800x24 -noreset" "$launcher" "$@" || status=$?
else
  "$launcher" "$@" || status=$?
fi
exit "$status"
