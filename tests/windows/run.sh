#!/usr/bin/env bash
# Builds quelvan.exe and its tests with mingw-w64 and runs them under wine:
# the unit tests, the error mapping, the shared scenarios and the Windows-only
# cases. One wine server for the build's private prefix, stopped at the end.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=4

prefix=$PWD/build/windows/wine-prefix
stop_wine() { WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
# A new prefix takes wine a while to set up; do it once, before any test's
# own time limit runs.
timeout 600 tests/windows/wine.sh "$prefix" cmd /c exit </dev/null >/dev/null 2>&1 || {
  echo "wine could not set up its prefix $prefix within 600 s" >&2
  exit 1
}
ctest --preset windows -j "$jobs"
