#!/usr/bin/env bash
# tests/cross/run.sh MACHINE (aarch64, armhf or s390x): builds the host
# program and its unit tests for that Linux machine with Debian's cross
# compiler, runs the unit tests under qemu, then runs every shared scenario
# and the tricky numbers on both that build and the x86-64 build: each must
# meet its outcome, both the same. s390x is big-endian, aarch64 and armhf
# little-endian; armhf is the one of 32 bits, run as an ARMv6 (Pi 1).
set -euo pipefail
cd "$(dirname "$0")/../.."
machine=${1:?usage: tests/cross/run.sh aarch64|armhf|s390x}
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
# qemu's name of the machine, where it is not the preset's: the armhf program
# is static and built for the oldest Pi, so it runs on that processor alone.
emulator=()
[ "$machine" != armhf ] || emulator=(--emulator "qemu-arm -cpu arm1176")

cmake --preset "$machine" >/dev/null
cmake --build --preset "$machine" -j "$jobs"
unit=0
ctest --preset "$machine" -j "$jobs" || unit=$?

cmake --preset host >/dev/null
cmake --build --preset host -j "$jobs" --target quelvan

# The unit tests count as one more case in the final tally.
export PYTHONPATH=tests PYTHONDONTWRITEBYTECODE=1
exec python3 tests/cross/compare_builds.py --machine "$machine" "${emulator[@]}" \
  --cross "build/$machine/quelvan" --native build/host/quelvan --counted "unit tests under qemu=$unit"
