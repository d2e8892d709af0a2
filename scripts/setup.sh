#!/usr/bin/env bash
# Installs every Debian package that building, testing, fuzzing and the tools need, and what the
# Windows build needs besides; --no-windows leaves that out (scripts/run.sh builds for this machine).
# Safe to run again: it only calls apt when something is missing, and says nothing then.
set -euo pipefail

windows=1
case "${1:-}" in
  --no-windows) windows=0 ;;
  "") ;;
  *) echo "usage: $0 [--no-windows]" >&2; exit 2 ;;
esac

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  clang libclang-rt-14-dev clang-format clang-tidy
  libgtest-dev libgmock-dev
  libssl-dev openssl libcurl4-openssl-dev curl ca-certificates
  libsodium-dev libbrotli-dev libcpp-httplib-dev libicu-dev nlohmann-json3-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev
  tar zstd gzip osslsigncode
  xvfb xauth chromium chromium-driver
  x11-utils xdotool openbox imagemagick iproute2
)
# The Windows build: MinGW-w64 (posix threads), Wine to run its tests, and what
# scripts/windows_deps.sh needs to cross-build the libraries from Debian's source packages (ICU's
# data is repackaged with the host's ICU tools).
if [ "$windows" = 1 ]; then
  PACKAGES+=(mingw-w64 wine wine64 dpkg-dev autoconf automake libtool libz-mingw-w64-dev icu-devtools)
fi

missing=()
for pkg in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$pkg")
  fi
done

# Node.js and npm build the web page (the machine image may bring its own Node.js).
if ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if [ "${#missing[@]}" -ne 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The page's npm packages (esbuild, Preact, playwright-core), pinned by its package-lock.json.
"$(dirname "$0")/../apps/desktop/web/tools/install_packages.sh"

# The WebView2 SDK for the Windows window, pinned and checked against its recorded digest, in a cache
# outside the clone (one line and no SDK where there is no NuGet client, unless
# VELMORA_REQUIRE_WEBVIEW2_SDK=1, as in CI). scripts/run.sh builds for this machine only and asks
# for none of it (--no-windows).
if [ "$windows" = 1 ]; then
  "$(dirname "$0")/webview2_sdk/fetch.sh"
fi
