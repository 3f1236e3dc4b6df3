#!/usr/bin/env bash
# The DOS program's tests: builds QUELVAN.COM and the helper programs, then
# runs the static check and the three test beds through CTest. Exits non-zero
# on any failure; the kernel cases are skipped, with the reason, when their
# images are absent (QUELVAN_DOS_KERNELS).
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --preset dos >/dev/null
cmake --build --preset dos -j 4
exec ctest --preset dos "$@"
