#!/usr/bin/env bash
# Builds quelvan and patches player 2 in a sample 1144-byte save file inside a
# temporary drive C, then shows which bytes changed.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset host >/dev/null
cmake --build --preset host --target quelvan -j "$(nproc)" >/dev/null

drive=$(mktemp -d)
trap 'rm -rf "$drive"' EXIT
mkdir "$drive/DOOMDATA"
save="$drive/DOOMDATA/DOOMSAV0.DSG"
# A made-up save file: every byte holds its offset modulo 251.
python3 -c 'import sys; sys.stdout.buffer.write(bytes(i % 251 for i in range(1144)))' >"$save"
cp "$save" "$drive/before"

echo "\$ QUELVAN_DRIVE_C=$drive quelvan 2"
status=0
QUELVAN_DRIVE_C="$drive" build/host/quelvan 2 </dev/null || status=$?
echo "exit status $status"
echo
echo "Changed lines of the hex dump (offsets in hex), before (<) and after (>):"
diff <(od -A x -t x1 -v "$drive/before") <(od -A x -t x1 -v "$save") || true
