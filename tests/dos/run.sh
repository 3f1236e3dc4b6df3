#!/usr/bin/env bash
# The DOS program's tests: builds QUELVAN.COM and the small helper programs
# the cases need, then runs every case under DOSBox. Exits non-zero on any
# failure; the last line says how many passed and failed.
set -euo pipefail
cd "$(dirname "$0")/../.."

cmake --preset dos >/dev/null
cmake --build --preset dos

helpers=build/dos/test-helpers
mkdir -p "$helpers"
for source in tests/dos/helpers/*.S; do
  name=$(basename "$source" .S)
  gcc -m16 -march=i386 -c "$source" -o "$helpers/$name.o"
  ld -m elf_i386 --oformat binary -Ttext 0x100 -e _start "$helpers/$name.o" \
     -o "$helpers/${name^^}.COM"
done

exec python3 tests/dos/runner.py --program build/dos/QUELVAN.COM --helpers "$helpers"
