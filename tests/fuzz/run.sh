#!/usr/bin/env bash
# Builds the number fuzzer with clang and runs the model's check and the
# fuzzer for QUELVAN_FUZZ_SECONDS (60 unless given as the first argument).
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}

cmake --preset fuzz -DQUELVAN_FUZZ_SECONDS="$seconds" >/dev/null
cmake --build --preset fuzz -j 2
ctest --preset fuzz
