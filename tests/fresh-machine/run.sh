#!/usr/bin/env bash
# The README's first command on a fresh Debian machine: a minbase system made
# by mmdebstrap (a tarball in the build folder, made once), a clone of this
# commit in it, and scripts/demo.sh run there as root with no input. The demo
# must end with status 0 and show player 2's changed bytes, having installed
# neither GoogleTest nor Python; then the README's lines that build and
# install only the Linux program must work there as they stand.
# Skips, saying why, where it cannot run.
set -euo pipefail
cd "$(dirname "$0")/../.."

skip() { echo "skipped: $*"; exit 0; }
[ "$(id -u)" -eq 0 ] || skip "chroot and mounts need root"
command -v mmdebstrap >/dev/null || skip "mmdebstrap is missing"

suite=bookworm
# The host's own Debian sources, where it has them: its mirror is the one known to answer.
sources=()
for file in /etc/apt/sources.list.d/debian.sources /etc/apt/sources.list; do
  if [ -s "$file" ]; then sources=("$file"); break; fi
done
archive=http://deb.debian.org/debian
if [ ${#sources[@]} -gt 0 ]; then
  archive=$(awk '/^URIs:/ {print $2; exit}
                 /^deb / {for (i = 2; i <= NF; i++) if ($i ~ /:\/\//) {print $i; exit}}' \
                "${sources[0]}")
fi
reachable() {
  python3 - "$1" <<'PY'
import sys, urllib.request
urllib.request.urlopen(urllib.request.Request(sys.argv[1], method="HEAD"), timeout=20)
PY
}
reachable "$archive/dists/$suite/InRelease" || skip "the package archive $archive is out of reach"

work=$PWD/build/fresh-machine
tarball=$work/minbase-$suite.tar
root=$work/root
mkdir -p "$work"
if [ ! -f "$tarball" ]; then
  echo "making a $suite minbase system (once; kept as $tarball)"
  mmdebstrap --variant=minbase --mode=root --format=tar --quiet "$suite" "$tarball.partial" \
    "${sources[@]}"
  mv "$tarball.partial" "$tarball"
fi

mounted_below() {
  awk -v root="$root" '$2 == root || index($2, root "/") == 1 {print $2}' /proc/mounts
}
clean_up() {
  for mount in $(mounted_below | sort -r); do
    umount "$mount" 2>/dev/null || umount -l "$mount"
  done
  # Never remove a tree that still holds a mount: it would reach the host's /dev.
  if [ -z "$(mounted_below)" ]; then
    rm -rf --one-file-system "$root"
  else
    echo "left $root: still mounted" >&2
  fi
}
clean_up
trap clean_up EXIT
trap 'exit 130' INT TERM HUP  # through the EXIT trap
mkdir "$root"
tar -C "$root" -xf "$tarball"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
git clone --quiet --no-hardlinks "$PWD" "$root/srv/quelvan"
git -C "$root/srv/quelvan" checkout --quiet --detach "$(git rev-parse HEAD)"

in_root() {
  chroot "$root" /usr/bin/env -i HOME=/srv TERM=dumb LANG=C.UTF-8 \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    bash -c "cd /srv/quelvan && $1" </dev/null
}

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

status=0
started=$SECONDS
in_root scripts/demo.sh >"$work/demo.log" 2>&1 || status=$?
echo "scripts/demo.sh on a fresh system: status $status, $((SECONDS - started)) s"
[ "$status" -eq 0 ] || fail "scripts/demo.sh ended with status $status"

# The diff the demo must show: its sample file before and after player 2's patch.
PYTHONPATH=tests PYTHONDONTWRITEBYTECODE=1 python3 - "$work" <<'PY'
import sys
from pathlib import Path
import scenarios as sc
sample = bytes(i % 251 for i in range(1144))
Path(sys.argv[1], "before").write_bytes(sample)
Path(sys.argv[1], "after").write_bytes(sc.patched(sample, 2))
PY
expected=$(diff <(od -A x -t x1 -v "$work/before") <(od -A x -t x1 -v "$work/after") || true)
[ -n "$expected" ] || fail "no expected diff: player 2's patch changes nothing?"
grep -qxF 'exit status 0' "$work/demo.log" || fail "the demo does not show the program's status 0"
# The expected diff, as consecutive lines of the demo's output.
python3 - "$work/demo.log" "$expected" <<'PY' || fail "the demo does not show player 2's diff"
import sys
shown, expected = open(sys.argv[1]).read(), sys.argv[2]
sys.exit(0 if "\n" + expected + "\n" in "\n" + shown else 1)
PY
for package in libgtest-dev python3; do
  if in_root "dpkg-query -W -f='\${Status}' $package 2>/dev/null | grep -q 'ok installed'"; then
    fail "the demo installed $package"
  fi
done

# The README's lines for the Linux program alone, with what the demo installed.
lines=$(sed -n '/build and install only the Linux program/,/^```$/{/^cmake /p}' README.md |
        sed 's/ *#.*//')
[ -n "$lines" ] || fail "README.md has no lines that build only the Linux program"
prefix_line=$(sed 's|~/.local|/opt/installed|g' <<<"$lines")
if in_root "set -e; $(tr '\n' ';' <<<"$prefix_line")" >"$work/readme.log" 2>&1; then
  [ -x "$root/opt/installed/bin/quelvan" ] || fail "the README's lines installed no bin/quelvan"
else
  fail "the README's lines for the Linux program alone failed (see $work/readme.log)"
fi

if [ "$failures" -gt 0 ]; then
  echo "--- the demo's output:"
  cat "$work/demo.log"
  exit 1
fi
echo "the demo and the README's lines work on a fresh $suite system"
