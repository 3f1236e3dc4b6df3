#!/usr/bin/env bash
# Builds quelvan.wasm and serves the page on this machine only, at the
# address it prints; Ctrl-C stops it. A port may be given; by default a free
# one is taken. The same build leaves build/web/quelvan.html, which opens
# from disk with no server at all.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset web >/dev/null
cmake --build --preset web --target quelvan_web quelvan_page >/dev/null

exec python3 -u web/serve.py --port "${1:-0}" build/web/site
