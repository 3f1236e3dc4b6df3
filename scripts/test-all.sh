#!/usr/bin/env bash
# Builds every target and runs every test: host (plain and sanitised), the
# number reading against its exact model under libFuzzer, the DOS
# program (DOSBox, DOSBox-X, real DOS kernels under qemu), the host program
# for aarch64, armhf and s390x under qemu, quelvan.exe under wine, the web
# page in headless Chromium and Firefox, and the release files (built twice
# and compared, lintian, their headers, the Arm programs under qemu,
# installed and removed).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

stage() { printf '\n=== %s\n' "$*"; }

stage "packages the tests need"
scripts/test-deps.sh

stage "host build and tests"
cmake --preset host >/dev/null
cmake --build --preset host -j "$jobs"
ctest --preset host -j "$jobs"

stage "the demo on a fresh Debian minbase system, as root in a chroot"
tests/fresh-machine/run.sh

stage "host tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"

stage "number reading against its exact model: libFuzzer for a minute"
tests/fuzz/run.sh

stage "DOS program: code check, DOSBox, DOSBox-X, DOS kernels under qemu"
tests/dos/run.sh

stage "host program for aarch64 under qemu"
tests/cross/run.sh aarch64

stage "host program for armhf (32-bit Arm) under qemu"
tests/cross/run.sh armhf

stage "host program for s390x (big-endian) under qemu"
tests/cross/run.sh s390x

stage "Windows program under wine"
tests/windows/run.sh

stage "web page in headless Chromium and Firefox"
tests/web/run.sh

stage "release files: two clean clones give the same bytes; lintian; headers and time stamps; Arm .debs under qemu; dpkg -i and -r"
PYTHONPATH=tests PYTHONDONTWRITEBYTECODE=1 python3 tests/release/check.py
