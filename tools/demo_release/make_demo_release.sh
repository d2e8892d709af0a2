#!/usr/bin/env bash
# Makes the demo release that the demo preset's launcher installs, and the kit it rests on.
#
#   make_demo_release.sh --build BUILD_DIR --kit KIT_DIR [--root RELEASE_DIR] [--release 1|2]
#                        [--base-url URL] [--kit-only]
#
# BUILD_DIR is a build folder of this project holding velmora-sign-manifest,
# velmora-content-service and velmora_demo_game. The kit is made once and then kept (a later run
# reuses it, so a launcher built against it stays valid):
#   KIT_DIR/keys/manifest.key      the manifest signing key (secret seed, mode 0600)
#   KIT_DIR/keys/manifest.pub      its public key, 64 hexadecimal characters
#   KIT_DIR/tls/                   the demo certificate authority and the service's certificate
#                                  (ca.pem, server.pem, server-key.pem) for 127.0.0.1 and localhost
#   KIT_DIR/system-root/           a system root holding the two runtime libraries, so the
#                                  pre-flight check finds them as on a prepared Windows machine
# The release (default KIT_DIR/release) is laid out as the content service stand-in serves it:
# config.json, servers.json, the signed manifest.json, files/<manifest path>, the game bundle
# bundles/gtasa-velmora.tar and the launcher installer stand-in launcher/VelmoraLauncher-Setup.exe.
# --release 2 publishes the second release over the first (changed, added and deleted files), for
# a delta update. --base-url is the address the launcher reaches the service at (it goes into the
# configuration document; default https://127.0.0.1:8443). --kit-only makes (or keeps) the kit and
# publishes nothing.
set -euo pipefail

build="" kit="" root="" release=1 base_url="https://127.0.0.1:8443" kit_only=0
usage="usage: $0 --build BUILD_DIR --kit KIT_DIR [--root DIR] [--release 1|2] [--base-url URL] [--kit-only]"
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --kit) kit="$2"; shift 2 ;;
    --root) root="$2"; shift 2 ;;
    --release) release="$2"; shift 2 ;;
    --base-url) base_url="$2"; shift 2 ;;
    --kit-only) kit_only=1; shift ;;
    *) echo "$usage" >&2
       exit 2 ;;
  esac
done
if [ -z "$build" ] || [ -z "$kit" ] || { [ "$release" != 1 ] && [ "$release" != 2 ]; }; then
  echo "$usage" >&2
  exit 2
fi
build="$(realpath -m "$build")"
kit="$(realpath -m "$kit")"
root="$(realpath -m "${root:-$kit/release}")"

sign_tool="$build/tools/sign_manifest/velmora-sign-manifest"
service_tool="$build/tools/content_service/velmora-content-service"
game_program="$build/tools/demo_release/velmora_demo_game"
for program in "$sign_tool" "$service_tool" "$game_program"; do
  if [ ! -x "$program" ]; then
    echo "make_demo_release: $program is missing; build the tools first" >&2
    exit 1
  fi
done

# --- the kit --------------------------------------------------------------------------------
mkdir -p "$kit/keys"
if [ ! -s "$kit/keys/manifest.pub" ]; then
  rm -f "$kit/keys/manifest.key"
  "$sign_tool" keygen "$kit/keys/manifest.key" >"$kit/keys/manifest.pub"
fi
if [ ! -s "$kit/tls/ca.pem" ] || [ ! -s "$kit/tls/server.pem" ] || [ ! -s "$kit/tls/server-key.pem" ]; then
  mkdir -p "$kit/tls"
  "$service_tool" make-pki "$kit/tls" localhost >/dev/null
fi
for folder in SysWOW64 System32; do
  mkdir -p "$kit/system-root/drive_c/Windows/$folder"
  printf 'stand-in d3dx9_43.dll\n' >"$kit/system-root/drive_c/Windows/$folder/d3dx9_43.dll"
  printf 'stand-in vcruntime140.dll\n' >"$kit/system-root/drive_c/Windows/$folder/vcruntime140.dll"
done

if [ "$kit_only" = 1 ]; then
  exit 0
fi

# --- the game folder of the release ------------------------------------------------------------
# Pseudo-random bytes that are the same on every run: SIZE bytes drawn from the name SEED.
bytes() {
  local key
  key="$(printf '%s' "$1" | sha256sum | cut -c1-32)"
  head -c "$2" /dev/zero | openssl enc -aes-128-ctr -nosalt -K "$key" -iv 00000000000000000000000000000000
}

stage="$(mktemp -d "${TMPDIR:-/tmp}/velmora-demo-release.XXXXXX")"
trap 'rm -rf "$stage"' EXIT
game="$stage/game"
mkdir -p "$game"/{data,models/vehicles,cleo/cleo_text,audio/streams}

install -m 0755 "$game_program" "$game/gta_sa.exe"
{ printf 'SA-MP client stand-in, release %s\n' "$release"; bytes "samp.dll $release" 393216; } >"$game/samp.dll"
bytes "gta3.img" 16777216 >"$game/models/gta3.img"
bytes "radio streams" 4194304 >"$game/audio/streams/radio.dat"
printf 'VER2\0\0\0\0' >"$game/models/velmora_vehicles.img"
printf '# GTA: Velmora Data Configuration\nIMG MODELS\\GTA3.IMG\nCDIMAGE models\\velmora_vehicles.img\n' \
  >"$game/data/gta.dat"
printf '# vehicles of the base game\ncars\n400, landstal, landstal, car, LANDSTAL, LANDSTK, null, normal, 10, 0, 0, -1, 0.768, 0.768, 0\nend\n' \
  >"$game/data/vehicles.ide"
printf '; handling of the base game, release %s\nLANDSTAL 1700.0 5008.3 2.5 0.0 0.0 -0.3 85 0.75 0.85 0.5 5 160.0 25.0 20.0 4 D 6.2 0.60 0 35.0 1.0 0.05 0.0 0.45 -0.21 0.5 0.0 0.4 0.65 25000 20 500002 1 1 0\n' "$release" \
  >"$game/data/handling.cfg"
printf '{$CLEO .cs}\n// Velmora HUD helper\n0000:\n' >"$game/cleo/velmora_hud.cs"
printf 'VELMORA_HUD_TEXT\n' >"$game/cleo/cleo_text/velmora.fxt"
if [ "$release" = 1 ]; then
  printf 'GTA: Velmora demo release 1.0.0\n' >"$game/readme.txt"
fi

# Custom vehicles: id, model name, handling id; the second release adds one.
vehicles=("15001 velsultan VELSULTAN" "15002 velbanshee VELBANSHEE" "15003 velhuntley VELHUNTLEY")
if [ "$release" = 2 ]; then vehicles+=("15004 velcomet VELCOMET"); fi
for vehicle in "${vehicles[@]}"; do
  read -r id model handling <<<"$vehicle"
  bytes "$model.dff" 65536 >"$game/models/vehicles/$model.dff"
  bytes "$model.txd" 32768 >"$game/models/vehicles/$model.txd"
done

# --- the manifest ----------------------------------------------------------------------------
entry() {  # path kind
  local size digest
  size="$(stat -c %s "$game/$1")"
  digest="$(sha256sum "$game/$1" | cut -c1-64)"
  printf '    {"path": "%s", "size": %s, "sha256": "%s", "kind": "%s"}' "$1" "$size" "$digest" "$2"
}
{
  if [ "$release" = 1 ]; then version="1.0.0"; else version="1.1.0"; fi
  bundle_size="$(cd "$game" && tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@1700000000 -cf - -- * | wc -c)"
  printf '{\n  "game": "samp-dl",\n  "version": "%s",\n  "min_launcher_version": "1.0.0-beta",\n' "$version"
  printf '  "bundle_url": "%s/bundles/gtasa-velmora.tar",\n  "bundle_size": %s,\n' "$base_url" "$bundle_size"
  printf '  "files": [\n'
  entries=()
  entries+=("$(entry gta_sa.exe check)" "$(entry samp.dll check)")
  while IFS= read -r path; do
    case "$path" in gta_sa.exe|samp.dll) continue ;; esac
    entries+=("$(entry "$path" res)")
  done < <(cd "$game" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
  entries+=('    {"path": "d3d9.dll", "kind": "delete"}')
  entries+=('    {"path": "cleo/old_hud.cs", "kind": "delete"}')
  if [ "$release" = 2 ]; then
    entries+=('    {"path": "readme.txt", "kind": "delete"}')
    entries+=('    {"path": "userdata/profile.ini", "kind": "delete"}')
  fi
  (IFS=$'\n'; printf '%s' "${entries[*]}" | sed '$!s/$/,/')
  printf '\n  ],\n  "vehicles": [\n'
  lines=()
  for vehicle in "${vehicles[@]}"; do
    read -r id model handling <<<"$vehicle"
    lines+=("$(printf '    {"id": %s, "model": "%s", "txd": "%s", "type": "car", "handling_id": "%s", "dff_path": "models/vehicles/%s.dff", "dff_sha256": "%s", "txd_path": "models/vehicles/%s.txd", "txd_sha256": "%s", "handling_line": "%s 1400.0 3400.0 2.4 0.0 0.1 -0.1 75 0.8 0.8 0.5 5 200.0 30.0 10.0 4 P 8.0 0.5 0 30.0 1.2 0.15 0.0 0.28 -0.2 0.5 0.3 0.2 0.6 35000 2800004 4000001 1 1 0", "ide_line": "%s, %s, %s, car, %s, %s, null, executive, 10, 0, 0, -1, 0.7, 0.7, 1"}' \
      "$id" "$model" "$model" "$handling" "$model" "$(sha256sum "$game/models/vehicles/$model.dff" | cut -c1-64)" \
      "$model" "$(sha256sum "$game/models/vehicles/$model.txd" | cut -c1-64)" "$handling" \
      "$id" "$model" "$model" "$handling" "$handling")")
  done
  (IFS=$'\n'; printf '%s' "${lines[*]}" | sed '$!s/$/,/')
  printf '\n  ],\n  "protected": ["userdata", "modloader/velmora-pack"]\n}\n'
} >"$stage/manifest.unsigned.json"

# --- publish ----------------------------------------------------------------------------------
# Everything is put together beside the release and swapped in file by file, so a service that
# serves the folder meanwhile answers either the old or the new release for each path.
mkdir -p "$root"
next="$root/.next"
rm -rf "$next"
mkdir -p "$next/bundles" "$next/launcher"
"$sign_tool" sign "$kit/keys/manifest.key" "$stage/manifest.unsigned.json" "$next/manifest.json"
"$sign_tool" verify "$(cat "$kit/keys/manifest.pub")" "$next/manifest.json" >/dev/null
cp -a "$game" "$next/files"
(cd "$game" && tar --sort=name --owner=0 --group=0 --numeric-owner --mtime=@1700000000 -cf "$next/bundles/gtasa-velmora.tar" -- *)
printf '{"min_launcher_version": "1.0.0", "latest_launcher_version": "1.0.0-beta", "download_url": "%s/launcher/VelmoraLauncher-Setup.exe", "release_notes": "GTA: Velmora demo release %s"}\n' \
  "$base_url" "$version" >"$next/config.json"
printf '[{"game": "samp-dl", "players": 42, "maxPlayers": 500, "ping": 18, "isOnline": true, "gamemode": "Velmora Roleplay"}, {"game": "fivem", "players": 0, "maxPlayers": 0, "ping": 0, "isOnline": false, "gamemode": ""}]\n' \
  >"$next/servers.json"
printf 'GTA: Velmora launcher installer stand-in\n' >"$next/launcher/VelmoraLauncher-Setup.exe"

for name in files bundles launcher; do
  rm -rf "$root/$name.old"
  if [ -e "$root/$name" ]; then mv "$root/$name" "$root/$name.old"; fi
  mv "$next/$name" "$root/$name"
  rm -rf "$root/$name.old"
done
for name in config.json servers.json manifest.json; do mv -f "$next/$name" "$root/$name"; done
rmdir "$next"
echo "demo release $version published in $root"
