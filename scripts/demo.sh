#!/usr/bin/env bash
# Builds quelvan alone, without its tests, and patches player 2 in a sample
# 1144-byte save file inside a temporary drive C, then shows which bytes
# changed. On Debian it first installs what the build lacks of g++, cmake and
# make (as root or through sudo); nothing else.
set -euo pipefail
cd "$(dirname "$0")/.."

if command -v dpkg-query >/dev/null; then
  missing=()
  for p in g++ cmake make; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "installing: ${missing[*]}"
    as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${as_root[@]}" apt-get -q update >/dev/null
    "${as_root[@]}" apt-get -q install -y --no-install-recommends "${missing[@]}" >/dev/null
  fi
fi

cmake --preset program >/dev/null
cmake --build --preset program -j "$(nproc)" >/dev/null

drive=$(mktemp -d)
trap 'rm -rf "$drive"' EXIT
mkdir "$drive/DOOMDATA"
save="$drive/DOOMDATA/DOOMSAV0.DSG"
# A made-up save file: every byte holds its offset modulo 251.
bytes=
for ((i = 0; i < 1144; i++)); do
  printf -v octal '\\%03o' $((i % 251))
  bytes+=$octal
done
printf "$bytes" >"$save"
cp "$save" "$drive/before"

echo "\$ QUELVAN_DRIVE_C=$drive quelvan 2"
status=0
QUELVAN_DRIVE_C="$drive" build/program/quelvan 2 </dev/null || status=$?
echo "exit status $status"
echo
echo "Changed lines of the hex dump (offsets in hex), before (<) and after (>):"
diff <(od -A x -t x1 -v "$drive/before") <(od -A x -t x1 -v "$save") || true
