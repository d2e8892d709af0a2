#!/usr/bin/env bash
# Cross-builds the libraries of the Windows build (x86_64-w64-mingw32) from Debian's source packages
# into a cache folder outside the clone, one prefix per library keyed by the source package's version,
# the compiler's version and the recipe below. A prefix that is complete is reused; only what is
# missing is built, independent libraries at the same time. Each fetch's time, and each build's wall
# and processor time, go to standard output (the build's also to .build-seconds in its prefix).
#
#   scripts/windows_deps.sh            build what is missing, then print the cache folder
#
# VELMORA_WINDOWS_DEPS (default ${XDG_CACHE_HOME:-$HOME/.cache}/velmora/windows-deps) is the cache
# folder; VELMORA_WINDOWS_DEPS_JOBS (default: the processors this process may use) the make jobs per
# library. The source packages come from the same archives as the machine's own apt sources.
set -euo pipefail

CACHE="${VELMORA_WINDOWS_DEPS:-${XDG_CACHE_HOME:-$HOME/.cache}/velmora/windows-deps}"
JOBS="${VELMORA_WINDOWS_DEPS_JOBS:-$(nproc)}"
HOST=x86_64-w64-mingw32
CC_CROSS="$HOST-gcc-posix"
CXX_CROSS="$HOST-g++-posix"
TOOLCHAIN="$(cd "$(dirname "$0")/.." && pwd)/cmake/toolchain-mingw64.cmake"
mkdir -p "$CACHE"

# Every library is built as a static library only: the test programs and the launcher are linked
# with -static and run without DLLs beside them.

build_libsodium() { # src prefix
  cd "$1"
  autoreconf -fi >/dev/null 2>&1
  ./configure --host=$HOST --prefix="$2" --disable-shared --enable-static --disable-dependency-tracking \
    CC="$CC_CROSS" CFLAGS="-O2"
  make -j"$JOBS"
  make install
}

build_openssl() {
  # libcrypto and libssl (the test servers' TLS) only, without what nothing here uses: no engines,
  # loadable modules or legacy provider, no DTLS/SRP/SRTP/NPN, no CMS, time-stamp, CMP, CT or OCSP
  # code, no binary curves, and none of the ciphers and digests outside TLS and the certificate
  # checks (ARIA, Blowfish, BLAKE2, Camellia, CAST, DES, IDEA, MD4, MDC2, OCB, RC2, RC4, RIPEMD-160,
  # scrypt, SEED, SipHash, SIV, SM2/3/4, Whirlpool). The programs and tests are never built.
  cd "$1"
  ./Configure mingw64 --cross-compile-prefix=$HOST- --prefix="$2" --libdir=lib \
    no-shared no-tests no-engine no-legacy no-module no-async \
    no-dtls no-srp no-srtp no-nextprotoneg no-cms no-ts no-cmp no-ct no-ocsp no-ec2m \
    no-aria no-bf no-blake2 no-camellia no-cast no-des no-idea no-md4 no-mdc2 no-ocb no-rc2 no-rc4 \
    no-rmd160 no-scrypt no-seed no-siphash no-siv no-sm2 no-sm3 no-sm4 no-whirlpool
  make -j"$JOBS" build_libs
  make install_dev
}

build_brotli() {
  # brotli 1.0.9 always builds each library twice (shared and static) and its command-line tool:
  # only the static libraries are built, and installed here under the plain names (its pkg-config
  # files name those).
  cmake -S "$1" -B "$1/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$2" -DBROTLI_DISABLE_TESTS=ON
  cmake --build "$1/build" -j "$JOBS" --target brotlicommon-static brotlidec-static brotlienc-static
  mkdir -p "$2/lib/pkgconfig" "$2/include"
  for lib in brotlicommon brotlidec brotlienc; do
    cp "$1/build/lib$lib-static.a" "$2/lib/lib$lib.a"
    sed "s|^prefix=.*|prefix=$2|" "$1/build/lib$lib.pc" >"$2/lib/pkgconfig/lib$lib.pc"
  done
  cp -r "$1/c/include/brotli" "$2/include/"
}

build_curl() {
  # curl's own GNU make build for MinGW (lib/Makefile.mk): Windows' settings come from its
  # config-win32.h, so no configure step (its CMake build spends more processor time on its 150-odd
  # configure checks, each a small CMake project, than on the library). HTTP and HTTPS only, TLS
  # through Schannel (so the Windows certificate store), SSPI, IPv6, zlib.
  local disabled="-DHTTP_ONLY -DCURL_DISABLE_ALTSVC -DCURL_DISABLE_HSTS -DCURL_DISABLE_COOKIES"
  disabled+=" -DCURL_DISABLE_DOH -DCURL_DISABLE_MIME -DCURL_DISABLE_NETRC"
  mkdir -p "$1/lib/$HOST"
  make -C "$1/lib" -f Makefile.mk -j"$JOBS" CC="$CC_CROSS" AR="$HOST-ar" CFG=-schannel-sspi-ipv6-zlib \
    ZLIB_PATH=/usr/$HOST CFLAGS="-O2 $disabled" libcurl.a
  mkdir -p "$2/lib/cmake/CURL" "$2/include/curl"
  cp "$1/lib/libcurl.a" "$2/lib/"
  cp "$1"/include/curl/*.h "$2/include/curl/"
  local version
  version="$(sed -n 's/^#define LIBCURL_VERSION "\(.*\)"$/\1/p' "$1/include/curl/curlver.h")"
  # The package find_package(CURL) reads, as curl's CMake build installs it: CURL::libcurl, static.
  cat >"$2/lib/cmake/CURL/CURLConfig.cmake" <<CMAKE
include(CMakeFindDependencyMacro)
find_dependency(ZLIB)
set(CURL_VERSION "$version")
set(CURL_VERSION_STRING "$version")
if(NOT TARGET CURL::libcurl)
  add_library(CURL::libcurl STATIC IMPORTED)
  set_target_properties(CURL::libcurl PROPERTIES
    IMPORTED_LOCATION "$2/lib/libcurl.a"
    IMPORTED_LINK_INTERFACE_LANGUAGES C
    INTERFACE_INCLUDE_DIRECTORIES "$2/include"
    INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
    INTERFACE_LINK_LIBRARIES "ZLIB::ZLIB;ws2_32;crypt32;bcrypt;advapi32")
endif()
CMAKE
}

build_httplib() {
  # A header-only library (the test servers' HTTPS): its single header, as upstream ships it.
  install -D -m 644 "$1/httplib.h" "$2/include/httplib.h"
}

build_googletest() {
  cmake -S "$1" -B "$1/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$2"
  cmake --build "$1/build" -j "$JOBS"
  cmake --install "$1/build"
}

build_icu() {
  # ICU for the text mappings (UTS #46, full case mapping), so that both systems run the same code:
  # only its common library, and of its data only the item those need (the UTS #46 normalisation,
  # uts46.nrm; the case mappings are built in). The data is repackaged from the source's own
  # prebuilt package by the host's ICU tools, which must be of the source's version.
  local version major tools
  version="$(sed -n 's/^#define U_ICU_VERSION "\(.*\)"$/\1/p' "$1/source/common/unicode/uvernum.h")"
  major="${version%%.*}"
  tools="$(dpkg-query -W -f='${Version}' icu-devtools 2>/dev/null || true)"
  tools="${tools%%-*}"
  if [ -z "$version" ] || [ "$tools" != "$version" ]; then
    echo "windows_deps: icu '$version' needs the host's icu-devtools of the same version (icupkg, genccode); found '${tools:-none}'" >&2
    return 1
  fi
  local data="$1/velmora"
  mkdir -p "$data/items"
  icupkg -d "$data/items" -x uts46.nrm "$1/source/data/in/icudt${major}l.dat"
  icupkg -tl -s "$data/items" -a uts46.nrm new "$data/icudt${major}l.dat"
  # genccode names the C array after the file: the library looks for icudt<major>_dat.
  cp "$data/icudt${major}l.dat" "$data/icudt${major}.dat"
  genccode -d "$data" "$data/icudt${major}.dat"
  cat >"$data/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.20)
project(icu_common C CXX)
set(CMAKE_CXX_STANDARD 17)
file(GLOB common_sources "$1/source/common/*.cpp")
add_library(icuuc STATIC \${common_sources})
target_include_directories(icuuc PRIVATE "$1/source/common")
target_compile_definitions(icuuc PRIVATE U_COMMON_IMPLEMENTATION U_STATIC_IMPLEMENTATION)
add_library(icudata STATIC "$data/icudt${major}_dat.c")
target_include_directories(icudata PRIVATE "$1/source/common")
target_compile_definitions(icudata PRIVATE U_STATIC_IMPLEMENTATION UCHAR_TYPE=uint16_t)
install(TARGETS icuuc icudata ARCHIVE DESTINATION lib)
install(DIRECTORY "$1/source/common/unicode" DESTINATION include)
CMAKE
  cmake -S "$data" -B "$data/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$2"
  cmake --build "$data/build" -j "$JOBS"
  cmake --install "$data/build"
  # Users take the static form of ICU's declarations (no DLL import) from here.
  mkdir -p "$2/lib/pkgconfig"
  cat >"$2/lib/pkgconfig/icu-uc.pc" <<PC
prefix=$2
Name: icu-uc
Description: ICU common library, with the data of UTS #46 only
Version: $version
Cflags: -I\${prefix}/include -DU_STATIC_IMPLEMENTATION
Libs: -L\${prefix}/lib -licuuc -licudata
PC
}

# The source package of each library, and where the Debian sources of googletest already are.
LIBRARIES=(libsodium openssl brotli curl httplib googletest icu)
declare -A SOURCE_PACKAGE=([libsodium]=libsodium [openssl]=openssl [brotli]=brotli [curl]=curl [httplib]=cpp-httplib [icu]=icu)

# A private apt configuration that knows the deb-src twins of the machine's own deb entries (same
# addresses, suites and keys), so that no archive address is written anywhere in the project.
APT_DIR="$CACHE/apt"
apt_private() {
  apt-get -q -o Dir::Etc::SourceList="$APT_DIR/sources.list" -o Dir::Etc::SourceParts=/dev/null \
    -o Dir::State::Lists="$APT_DIR/lists" -o Dir::Cache="$APT_DIR/cache" \
    -o Dir::State::Status=/var/lib/dpkg/status -o Debug::NoLocking=1 -o APT::Sandbox::User="$(id -un)" "$@"
}
apt_cache_private() {
  apt-cache -o Dir::Etc::SourceList="$APT_DIR/sources.list" -o Dir::Etc::SourceParts=/dev/null \
    -o Dir::State::Lists="$APT_DIR/lists" -o Dir::Cache="$APT_DIR/cache" "$@"
}
write_source_list() {
  mkdir -p "$APT_DIR/lists/partial" "$APT_DIR/cache/archives/partial"
  local list="$APT_DIR/sources.list.new"
  : >"$list"
  # One-line entries.
  local file
  for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$file" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]\+/deb-src /p' "$file" >>"$list"
  done
  # deb822 entries: each stanza with Types holding deb becomes one-line deb-src entries.
  for file in /etc/apt/sources.list.d/*.sources; do
    [ -f "$file" ] || continue
    awk '
      function flush() {
        if (types ~ /(^| )deb( |$)/ && enabled != "no" && uris != "") {
          n = split(uris, u, " "); m = split(suites, s, " ")
          for (i = 1; i <= n; i++) for (j = 1; j <= m; j++)
            printf "deb-src %s%s %s %s\n", (signed != "" ? "[signed-by=" signed "] " : ""), u[i], s[j], components
        }
        types = uris = suites = components = signed = enabled = ""
      }
      /^[[:space:]]*$/ { flush(); next }
      /^#/ { next }
      { key = tolower($1); sub(/:$/, "", key); $1 = ""; sub(/^ +/, "") }
      key == "types" { types = $0 } key == "uris" { uris = $0 } key == "suites" { suites = $0 }
      key == "components" { components = $0 } key == "signed-by" { signed = $0 } key == "enabled" { enabled = tolower($0) }
      END { flush() }' "$file" >>"$list"
  done
  if [ ! -s "$list" ]; then
    echo "windows_deps: no deb entry in the machine's apt sources to take source packages from" >&2
    exit 1
  fi
  if ! cmp -s "$list" "$APT_DIR/sources.list"; then
    mv "$list" "$APT_DIR/sources.list"
    rm -f "$APT_DIR/lists/"*_Sources* 2>/dev/null || true
  else
    rm -f "$list"
  fi
}
source_lists_fresh=no
refresh_source_lists() {
  if [ "$source_lists_fresh" = no ]; then
    apt_private update >/dev/null
    source_lists_fresh=yes
  fi
}
source_versions() { # package: every version the source lists know, newest first
  apt_cache_private showsrc --only-source "$1" 2>/dev/null | sed -n 's/^Version: //p' | sort -Vru
}

compiler_version="$($CXX_CROSS -dumpfullversion)-$(dpkg-query -W -f='${Version}' mingw-w64-x86-64-dev)"

write_source_list
if [ -z "$(ls "$APT_DIR/lists/" 2>/dev/null | grep _Sources || true)" ]; then
  refresh_source_lists
fi

prefix_of() { # lib version
  local recipe key
  recipe="$(declare -f "build_$1")"
  key="$(printf '%s\n%s\n%s\n' "$2" "$compiler_version" "$recipe" | sha256sum | cut -c1-12)"
  echo "$CACHE/$1-${2//[:~+]/_}-$key"
}

fetch_source() { # lib version work
  local lib="$1" version="$2" work="$3"
  rm -rf "$work"
  mkdir -p "$work"
  if [ "$lib" = googletest ]; then
    cp -a /usr/src/googletest "$work/src"
    return
  fi
  (cd "$work" && apt_private source --only-source "${SOURCE_PACKAGE[$lib]}=$version") || return 1
  local tree
  tree="$(find "$work" -mindepth 1 -maxdepth 1 -type d)"
  if [ -z "$tree" ] || [ "$(printf '%s\n' "$tree" | wc -l)" -ne 1 ]; then
    echo "windows_deps: no single source tree for $lib in $work" >&2
    return 1
  fi
  mv "$tree" "$work/src"
}

# For each library the newest version whose prefix is complete, or else whose source can be fetched
# (an archive may list a version whose files it no longer serves; such versions are remembered in
# $CACHE/unavailable and not asked for again).
mkdir -p "$CACHE/logs"
touch "$CACHE/unavailable"
declare -A VERSION PREFIX
missing=()
for lib in "${LIBRARIES[@]}"; do
  if [ "$lib" = googletest ]; then
    candidates="$(dpkg-query -W -f='${Version}' googletest)"
  else
    candidates="$(source_versions "${SOURCE_PACKAGE[$lib]}")"
    if [ -z "$candidates" ]; then
      refresh_source_lists
      candidates="$(source_versions "${SOURCE_PACKAGE[$lib]}")"
    fi
  fi
  for version in $candidates; do
    prefix="$(prefix_of "$lib" "$version")"
    if [ -f "$prefix/.complete" ]; then
      VERSION[$lib]="$version"
      PREFIX[$lib]="$prefix"
      break
    fi
    if grep -qxF "$lib $version" "$CACHE/unavailable"; then
      continue
    fi
    : >"$CACHE/logs/$lib.log"
    fetch_start=$SECONDS
    if fetch_source "$lib" "$version" "$CACHE/work/$lib" >>"$CACHE/logs/$lib.log" 2>&1; then
      echo "windows_deps: $lib $version fetched in $((SECONDS - fetch_start)) s"
      VERSION[$lib]="$version"
      PREFIX[$lib]="$prefix"
      missing+=("$lib")
      break
    fi
    echo "windows_deps: $lib $version is listed but its source is not served; trying an older one" >&2
    echo "$lib $version" >>"$CACHE/unavailable"
  done
  if [ -z "${VERSION[$lib]:-}" ]; then
    echo "windows_deps: no source of $lib could be had; see $CACHE/logs/$lib.log" >&2
    exit 1
  fi
done

# Builds one library from its fetched source tree in $CACHE/work/<lib>/src, in its own log.
build_one() { # lib
  local lib="$1" prefix="${PREFIX[$1]}"
  local work="$CACHE/work/$lib" log="$CACHE/logs/$lib.log"
  local start=$SECONDS rc=0 cpu TIMEFORMAT='processor %0U s user, %0S s system'
  rm -rf "$prefix"
  set +e
  # The processor time of the build (user and system, all its processes) beside its wall time:
  # the libraries are built at the same time, so on few processors the wall times overlap.
  {
    time {
      (
        set -e
        "build_$lib" "$work/src" "$prefix"
      ) >>"$log" 2>&1
    }
  } 2>"$work/cpu-seconds"
  rc=$?
  set -e
  cpu="$(cat "$work/cpu-seconds" 2>/dev/null || true)"
  if [ "$rc" -ne 0 ]; then
    echo "windows_deps: $lib ${VERSION[$lib]} failed after $((SECONDS - start)) s; see $log" >&2
    return 1
  fi
  echo "$((SECONDS - start)) s, $cpu" >"$prefix/.build-seconds"
  touch "$prefix/.complete"
  rm -rf "$work"
  echo "windows_deps: $lib ${VERSION[$lib]} built in $((SECONDS - start)) s ($cpu)"
}

builds_start=$SECONDS
pids=()
for lib in "${missing[@]}"; do
  build_one "$lib" &
  pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do
  wait "$pid" || failed=1
done
if [ "$failed" -ne 0 ]; then
  exit 1
fi
if [ "${#missing[@]}" -gt 0 ]; then
  echo "windows_deps: ${#missing[@]} libraries built in $((SECONDS - builds_start)) s, $SECONDS s in all"
fi

# The toolchain file reads the current prefixes from here.
{
  for lib in "${LIBRARIES[@]}"; do
    echo "${PREFIX[$lib]}"
  done
} >"$CACHE/prefixes.txt.new"
mv "$CACHE/prefixes.txt.new" "$CACHE/prefixes.txt"
echo "$CACHE"
