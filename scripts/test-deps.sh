#!/usr/bin/env bash
# Installs the Debian packages that the tests need and the machine lacks; does
# nothing when all are there. Needs root, or sudo, only when something is missing.
set -euo pipefail

packages=(cmake g++ libgtest-dev googletest python3 dosbox mtools dosfstools util-linux
          g++-aarch64-linux-gnu g++-arm-linux-gnueabi g++-s390x-linux-gnu qemu-user man-db
          strace qemu-system-x86 g++-mingw-w64-x86-64-posix wine wine64 tmux git lintian dpkg-dev
          clang lld chromium firefox-esr libclang-rt-14-dev mmdebstrap)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node and npm, for DOSBox-X from npm: Debian's, unless some node is there.
command -v node >/dev/null || missing+=(nodejs)
command -v npm >/dev/null || missing+=(npm)
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update
"${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
