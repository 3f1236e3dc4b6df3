#!/usr/bin/env bash
# Builds every target and runs every test: host (plain and sanitised), the DOS
# program (DOSBox, DOSBox-X, real DOS kernels under qemu), the host program
# for aarch64 under qemu, quelvan.exe under wine, and the web page in
# headless chromium.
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

stage "host tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --preset sanitize >/dev/null
cmake --build --preset sanitize -j "$jobs"
ctest --preset sanitize -j "$jobs"

stage "DOS program: code check, DOSBox, DOSBox-X, DOS kernels under qemu"
tests/dos/run.sh

stage "host program for aarch64 under qemu"
tests/cross/run-aarch64.sh

stage "Windows program under wine"
tests/windows/run.sh

stage "web page in headless chromium"
tests/web/run.sh
