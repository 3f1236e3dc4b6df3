#!/usr/bin/env bash
# Builds the host program and its unit tests for aarch64, runs the unit tests
# under qemu, then runs every shared scenario and the tricky numbers on both
# the aarch64 and the x86-64 build: each must meet its outcome, both the same.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc)

# No aarch64 GoogleTest is packaged: build one from Debian's sources, once,
# where the toolchain file looks for it.
gtest=build/aarch64-googletest
if [ ! -f "$gtest/install/lib/cmake/GTest/GTestConfig.cmake" ]; then
  src=/usr/src/googletest
  [ -f "$src/CMakeLists.txt" ] || { echo "needs the googletest sources in $src" >&2; exit 1; }
  cmake -S "$src" -B "$gtest/build" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/aarch64-toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DCMAKE_INSTALL_PREFIX="$PWD/$gtest/install" >/dev/null
  cmake --build "$gtest/build" -j "$jobs" >/dev/null
  cmake --install "$gtest/build" >/dev/null
fi

cmake --preset aarch64 >/dev/null
cmake --build --preset aarch64 -j "$jobs"
unit=0
ctest --preset aarch64 -j "$jobs" || unit=$?

cmake --preset host >/dev/null
cmake --build --preset host -j "$jobs" --target quelvan

# The unit tests count as one more case in the final tally.
exec python3 tests/cross/compare_builds.py --cross build/aarch64/quelvan --native build/host/quelvan \
  --emulator "qemu-aarch64 -L /usr/aarch64-linux-gnu" --counted "unit tests under qemu=$unit"
