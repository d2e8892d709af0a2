#!/usr/bin/env bash
# Sets up the machine, builds the launcher and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target velmora_launcher
exec ./build/default/apps/desktop/velmora_launcher "$@"
