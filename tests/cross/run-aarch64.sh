#!/usr/bin/env bash
# Builds the host program and its unit tests for aarch64, runs the unit tests
# under qemu, then runs every shared scenario and the tricky numbers on both
# the aarch64 and the x86-64 build: each must meet its outcome, both the same.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc)

cmake --preset aarch64 >/dev/null
cmake --build --preset aarch64 -j "$jobs"
unit=0
ctest --preset aarch64 -j "$jobs" || unit=$?

cmake --preset host >/dev/null
cmake --build --preset host -j "$jobs" --target quelvan

# The unit tests count as one more case in the final tally.
export PYTHONPATH=tests PYTHONDONTWRITEBYTECODE=1
exec python3 tests/cross/compare_builds.py --cross build/aarch64/quelvan --native build/host/quelvan \
  --emulator "qemu-aarch64 -L /usr/aarch64-linux-gnu" --counted "unit tests under qemu=$unit"
