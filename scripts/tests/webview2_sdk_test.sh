#!/usr/bin/env bash
# The WebView2 SDK's fetch and check, without the network: without a NuGet client the setup says so
# in one line and goes on (and stops when the SDK is required, as in CI); the Windows build's
# configure takes the SDK only when its package matches the recorded digest, and otherwise says in
# one line that the window is left out.
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A search path with the tools the fetch script uses, but no dotnet.
mkdir "$scratch/bin"
for tool in bash env sed cat cp mkdir rm sha512sum cut dirname; do ln -s "$(command -v "$tool")" "$scratch/bin/$tool"; done
# The run's own VELMORA_REQUIRE_WEBVIEW2_SDK (set in CI) is not inherited: each case sets its own.
fetch() { env -u VELMORA_REQUIRE_WEBVIEW2_SDK PATH="$scratch/bin" VELMORA_WEBVIEW2_SDK="$scratch/cache" "$@" "$repo/scripts/webview2_sdk/fetch.sh"; }

out="$(fetch 2>&1)" || fail "without a NuGet client the setup stopped: $out"
[ "$(printf '%s\n' "$out" | wc -l)" = 1 ] || fail "more than one line without a NuGet client: $out"
[[ "$out" == *"no NuGet client (dotnet)"*"leaves its window out"* ]] || fail "unclear line: $out"
echo "ok: no NuGet client: $out"
if out="$(fetch VELMORA_REQUIRE_WEBVIEW2_SDK=1 2>&1)"; then fail "a required SDK without a NuGet client did not stop the setup"; fi
echo "ok: required without a NuGet client: $out"

# The configure step's view of the cache.
read -r digest file <"$repo/scripts/webview2_sdk/sdk.sha512"
version="$(sed -n 's/.*Version="\[\([0-9.]*\)\]".*/\1/p' "$repo/scripts/webview2_sdk/sdk.proj")"
mkdir -p "$scratch/project"
cat >"$scratch/project/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(sdk_check NONE)
set(PROJECT_SOURCE_DIR "$repo")
include("$repo/cmake/webview2_sdk.cmake")
message(STATUS "found: \${VELMORA_WEBVIEW2_SDK_FOUND}")
CMAKE
configure() {
  rm -rf "$scratch/build"
  env VELMORA_WEBVIEW2_SDK="$scratch/cache" cmake -S "$scratch/project" -B "$scratch/build" 2>&1 | grep -E "WebView2|found:"
}
out="$(configure)"
[[ "$out" == *"not fetched"*"the Windows window is left out of the build"*"found: OFF"* ]] || fail "empty cache: $out"
echo "ok: no SDK: $(printf '%s\n' "$out" | head -1)"

package="$scratch/cache/packages/microsoft.web.webview2/$version"
mkdir -p "$package/build/native/include" "$package/build/native/x64"
echo "not the package" >"$package/$file"
touch "$package/build/native/include/WebView2.h" "$package/build/native/x64/WebView2Loader.dll"
out="$(configure)"
[[ "$out" == *"SHA-512 is not the recorded one"*"left out of the build"*"found: OFF"* ]] || fail "a package of other bytes was taken: $out"
echo "ok: other bytes: $(printf '%s\n' "$out" | head -1)"
[ ${#digest} = 128 ] || fail "the recorded digest is not a SHA-512"
