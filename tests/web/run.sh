#!/usr/bin/env bash
# Builds quelvan.wasm with both forms of its page and the Linux program the
# page is compared with, then runs the web tests: the layer's own test under
# Node, and the page in headless chromium and firefox.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc)

cmake --preset web >/dev/null
cmake --build --preset web -j "$jobs"
exec ctest --preset web "$@"
