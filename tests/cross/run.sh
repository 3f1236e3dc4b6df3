#!/usr/bin/env bash
# tests/cross/run.sh MACHINE (aarch64 or s390x): builds the host program and
# its unit tests for that Linux machine with Debian's cross compiler, runs
# the unit tests under qemu, then runs every shared scenario and the tricky
# numbers on both that build and the x86-64 build: each must meet its
# outcome, both the same. s390x is big-endian, aarch64 little-endian.
set -euo pipefail
cd "$(dirname "$0")/../.."
machine=${1:?usage: tests/cross/run.sh aarch64|s390x}
jobs=$(nproc)

cmake --preset "$machine" >/dev/null
cmake --build --preset "$machine" -j "$jobs"
unit=0
ctest --preset "$machine" -j "$jobs" || unit=$?

cmake --preset host >/dev/null
cmake --build --preset host -j "$jobs" --target quelvan

# The unit tests count as one more case in the final tally.
export PYTHONPATH=tests PYTHONDONTWRITEBYTECODE=1
exec python3 tests/cross/compare_builds.py --machine "$machine" --cross "build/$machine/quelvan" \
  --native build/host/quelvan --counted "unit tests under qemu=$unit"
