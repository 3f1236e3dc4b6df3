#!/usr/bin/env bash
# Builds every release file from the tree into the folder OUT: the .debs of
# the Linux program for amd64, arm64 and armhf, the .zip of the Windows
# program, the FreeDOS package of the DOS program, the page as one file and
# as a .zip of its hosted form, and SHA256SUMS over them. Builds of the same commit give
# the same bytes in any folder and on any machine with the same Debian
# tools: every time stamp is SOURCE_DATE_EPOCH, by default the last commit's
# time, and neither the time zone, the locale nor the umask gets in.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 OUT" >&2
  exit 2
fi
mkdir -p "$1"
out=$(cd "$1" && pwd)
cd "$(dirname "$0")/.."
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct) || {
    echo "$0: not a git clone: set SOURCE_DATE_EPOCH to the sources' time" >&2
    exit 2
  }
fi
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C
umask 022
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# Builds of their own, from nothing, without the tests: every Linux build
# makes QUELVAN.COM too, for its package, and the x86-64 one the DOS package.
builds=build/release
rm -rf "$builds"
linux=(host aarch64 armhf)
for preset in "${linux[@]}" windows; do
  dos=()
  [ "$preset" = windows ] || dos=(-DQUELVAN_DOS_PROGRAM=ON)
  cmake --preset "$preset" -B "$builds/$preset" -DQUELVAN_TESTS=OFF "${dos[@]}" \
    --no-warn-unused-cli >/dev/null
  cmake --build "$builds/$preset" -j "$jobs" >/dev/null
done
cmake --preset web -B "$builds/web" -DQUELVAN_TESTS=OFF --no-warn-unused-cli >/dev/null
cmake --build "$builds/web" -j "$jobs" >/dev/null

rm -f "$out"/quelvan_*.deb "$out"/quelvan-*.zip "$out"/quelvan-*.html "$out/SHA256SUMS"
for preset in "${linux[@]}"; do
  python3 tools/package.py deb "$builds/$preset" "$out" >/dev/null
done
python3 tools/package.py windows "$builds/windows" "$out" >/dev/null
python3 tools/package.py web "$builds/web" "$out" >/dev/null
cp "$builds"/host/dos/quelvan-*-dos.zip "$out/"
(cd "$out" && sha256sum quelvan_*.deb quelvan-*.zip quelvan-*.html >SHA256SUMS && cat SHA256SUMS)
