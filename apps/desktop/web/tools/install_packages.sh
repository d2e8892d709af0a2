#!/usr/bin/env bash
# Installs the page's npm packages (esbuild, Preact, playwright-core) exactly as package-lock.json
# pins them, when node_modules is missing or was installed from another lock file. Quiet otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
stamp=node_modules/.velmora-lock.sha256
want="$(sha256sum package-lock.json | cut -d' ' -f1)"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
  exit 0
fi
echo "setup: installing the page's npm packages"
npm ci --no-audit --no-fund --loglevel=error >/dev/null
echo "$want" >"$stamp"
