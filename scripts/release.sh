#!/usr/bin/env bash
# Builds every release file from the tree into the folder OUT: the source
# archive of the commit, the .debs of the Linux program for amd64, arm64 and
# armhf, the .zip of the Windows program, the FreeDOS package of the DOS
# program with the source archive in it, the page as one file and as a .zip
# of its hosted form, and SHA256SUMS over them. Builds of the same commit give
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
git rev-parse --verify --quiet HEAD >/dev/null || {
  echo "$0: not a git clone: the source archive is made from its last commit" >&2
  exit 2
}
# The programs are built from the tree, the source archive from the commit:
# they must be the same sources.
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  echo "$0: the tree has changes not committed; commit them or set them aside" >&2
  exit 2
fi
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C
umask 022
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

# Builds of their own, from nothing, without the tests: every Linux build
# makes QUELVAN.COM too, for its package, and the x86-64 one the DOS package.
builds=build/release
rm -rf "$builds"
rm -f "$out"/quelvan_*.deb "$out"/quelvan-*.zip "$out"/quelvan-*.html "$out"/quelvan-*.tar.gz \
  "$out/SHA256SUMS"

# The source archive: the commit's files under one folder, their time the
# commit's, gzip keeping no name or time; no setting of git's may change it.
version=$(sed -n 's/^project(quelvan VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "$0: no version in CMakeLists.txt's project()" >&2; exit 2; }
source="$out/quelvan-$version.tar.gz"
git -c core.autocrlf=false -c core.eol=lf -c tar.umask=0022 \
  archive --format=tar --prefix="quelvan-$version/" HEAD | gzip -9n >"$source.part"
mv "$source.part" "$source"

linux=(host aarch64 armhf)
for preset in "${linux[@]}" windows; do
  dos=()
  [ "$preset" = windows ] || dos=(-DQUELVAN_DOS_PROGRAM=ON "-DQUELVAN_SOURCE_ARCHIVE=$source")
  cmake --preset "$preset" -B "$builds/$preset" -DQUELVAN_TESTS=OFF "${dos[@]}" \
    --no-warn-unused-cli >/dev/null
  cmake --build "$builds/$preset" -j "$jobs" >/dev/null
done
cmake --preset web -B "$builds/web" -DQUELVAN_TESTS=OFF --no-warn-unused-cli >/dev/null
cmake --build "$builds/web" -j "$jobs" >/dev/null

for preset in "${linux[@]}"; do
  python3 tools/package.py deb "$builds/$preset" "$out" >/dev/null
done
python3 tools/package.py windows "$builds/windows" "$out" >/dev/null
python3 tools/package.py web "$builds/web" "$out" >/dev/null
cp "$builds"/host/dos/quelvan-*-dos.zip "$out/"
(cd "$out" && sha256sum quelvan_*.deb quelvan-*.zip quelvan-*.html quelvan-*.tar.gz >SHA256SUMS &&
  cat SHA256SUMS)
