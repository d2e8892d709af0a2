#!/usr/bin/env bash
# Sets up the machine, builds the demo launcher, makes the demo release, serves it on loopback over
# HTTPS and opens the launcher (under Xvfb when there is no display). Closing the launcher stops
# the service. Arguments go to the launcher.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh

kit=build/demo-kit
# The kit (signing key, certificate authority, system root) and the release are made with the
# default build's tools; the demo build compiles the kit's public key and authority in.
cmake --preset default >/dev/null
cmake --build --preset default --target velmora-sign-manifest velmora-content-service velmora_demo_game
if [ ! -f "$kit/release/manifest.json" ]; then
  tools/demo_release/make_demo_release.sh --build build/default --kit "$kit"
fi
cmake --preset demo >/dev/null
cmake --build --preset demo

build/default/tools/content_service/velmora-content-service --root "$kit/release" \
  --cert "$kit/tls/server.pem" --key "$kit/tls/server-key.pem" --port 8443 &
service=$!
trap 'kill "$service" 2>/dev/null || true; wait "$service" 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM
for _ in $(seq 50); do
  if curl -fsS --cacert "$kit/tls/ca.pem" -o /dev/null https://127.0.0.1:8443/v1/config 2>/dev/null; then break; fi
  if ! kill -0 "$service" 2>/dev/null; then
    echo "run: the content service did not start (is port 8443 taken?)" >&2
    exit 1
  fi
  sleep 0.1
done

launcher=build/demo/apps/desktop/src/window/velmora_launcher
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  xvfb-run -a -s "-screen 0 1280x800x24" "$launcher" "$@"
else
  "$launcher" "$@"
fi
