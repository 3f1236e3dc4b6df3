#!/usr/bin/env bash
# Builds every release file from the tree into the folder OUT: the .deb of
# the Linux program, the .zip of the Windows program, the FreeDOS package of
# the DOS program, and SHA256SUMS over them. Builds of the same commit give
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
jobs=$(nproc)

# Builds of their own, from nothing, without the tests: the Linux build
# makes QUELVAN.COM and its package too.
builds=build/release
rm -rf "$builds"
for preset in host windows; do
  cmake --preset "$preset" -B "$builds/$preset" -DQUELVAN_TESTS=OFF --no-warn-unused-cli >/dev/null
  cmake --build "$builds/$preset" -j "$jobs" >/dev/null
done

rm -f "$out"/quelvan_*.deb "$out"/quelvan-*.zip "$out/SHA256SUMS"
python3 scripts/package.py deb "$builds/host" "$out" >/dev/null
python3 scripts/package.py windows "$builds/windows" "$out" >/dev/null
cp "$builds"/host/dos/quelvan-*-dos.zip "$out/"
(cd "$out" && sha256sum quelvan_*.deb quelvan-*.zip >SHA256SUMS && cat SHA256SUMS)
