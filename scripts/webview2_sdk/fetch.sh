#!/usr/bin/env bash
# Fetches the pinned WebView2 SDK (sdk.proj: one PackageDownload of Microsoft.Web.WebView2) with the
# .NET SDK's NuGet client, from the client's own configured source, into a cache outside the clone:
# $VELMORA_WEBVIEW2_SDK, default ${XDG_CACHE_HOME:-$HOME/.cache}/velmora/webview2-sdk. The package
# file's SHA-512 must equal sdk.sha512; only then is it marked usable ("verified" in the cache, which
# the Windows build reads). Quiet when the cache already holds the verified package.
#
# Without a NuGet client (no `dotnet`) it says so in one line and ends with status 0: the Windows
# build then leaves its window out. With VELMORA_REQUIRE_WEBVIEW2_SDK=1 (set in CI) that is an error.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cache="${VELMORA_WEBVIEW2_SDK:-${XDG_CACHE_HOME:-$HOME/.cache}/velmora/webview2-sdk}"

version="$(sed -n 's/.*PackageDownload Include="Microsoft.Web.WebView2" Version="\[\([0-9.]*\)\]".*/\1/p' "$here/sdk.proj")"
read -r digest file <"$here/sdk.sha512"
package="$cache/packages/microsoft.web.webview2/$version/$file"
stamp="$version $digest"

if [ -f "$cache/verified" ] && [ "$(cat "$cache/verified")" = "$stamp" ] && [ -f "$package" ]; then
  exit 0
fi

if ! command -v dotnet >/dev/null 2>&1; then
  if [ "${VELMORA_REQUIRE_WEBVIEW2_SDK:-0}" = 1 ]; then
    echo "setup: no NuGet client (dotnet) for the WebView2 SDK, which this run requires" >&2
    exit 1
  fi
  echo "setup: no NuGet client (dotnet): the WebView2 SDK is not fetched and the Windows build leaves its window out"
  exit 0
fi

echo "setup: fetching the WebView2 SDK $version with the NuGet client"
mkdir -p "$cache"
rm -f "$cache/verified"
# The project is restored from a copy in the cache, so that the client's work files stay out of the clone.
cp "$here/sdk.proj" "$cache/sdk.proj"
start=$SECONDS
DOTNET_NOLOGO=1 DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
  dotnet restore "$cache/sdk.proj" --packages "$cache/packages" --verbosity quiet --nologo
if [ ! -f "$package" ]; then
  echo "setup: the NuGet client left no $file in $cache/packages" >&2
  exit 1
fi
actual="$(sha512sum "$package" | cut -d' ' -f1)"
if [ "$actual" != "$digest" ]; then
  echo "setup: $file has SHA-512 $actual, not the recorded $digest; it is not used" >&2
  exit 1
fi
echo "$stamp" >"$cache/verified"
echo "setup: WebView2 SDK $version verified in $cache ($((SECONDS - start)) s)"
