#!/bin/sh
# The page files' streams in the PE form: the page build's data source, compiled by MinGW-w64 with
# a program that reads every stream back from the executable, then run under Wine when Wine is
# there (without it the test shows that the PE form assembles and links).
#   page_files_for_windows.sh CXX SOURCE_ROOT EMBED_DIR OUT_DIR [compiler flags...]
set -eu
cxx=$1 sources=$2 embed=$3 out=$4
shift 4
mkdir -p "$out"
program="$out/page_streams_read_back.exe"
"$cxx" -std=c++20 -O1 -static "$@" -I"$sources/apps/desktop/src" -I"$embed" \
  "$embed/page_files_data.cpp" "$sources/apps/desktop/src/shell/tests/page_streams_read_back.cpp" -o "$program"
if command -v wine >/dev/null 2>&1; then
  exec "$sources/cmake/wine_run.sh" "$program" "$embed"
fi
echo "no Wine: the PE form assembled and linked; not run"
