#!/usr/bin/env bash
# Builds quelvan.exe and its tests with mingw-w64 and runs them under wine:
# the unit tests, the error mapping, the shared scenarios and the Windows-only
# cases. One wine server for the build's private prefix, stopped at the end.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=4

# No mingw GoogleTest is packaged: build one from Debian's sources, once,
# where the toolchain file looks for it.
gtest=build/windows-googletest
if [ ! -f "$gtest/install/lib/cmake/GTest/GTestConfig.cmake" ]; then
  src=/usr/src/googletest
  [ -f "$src/CMakeLists.txt" ] || { echo "needs the googletest sources in $src" >&2; exit 1; }
  cmake -S "$src" -B "$gtest/build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -Dgtest_disable_pthreads=OFF \
    -DCMAKE_INSTALL_PREFIX="$PWD/$gtest/install" >/dev/null
  cmake --build "$gtest/build" -j "$jobs" >/dev/null
  cmake --install "$gtest/build" >/dev/null
fi

prefix=$PWD/build/windows/wine-prefix
stop_wine() { WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"
ctest --preset windows -j "$jobs"
