#!/bin/sh
# The patch done by hand: each of the 19 fields of the player's record written
# with printf and dd, without truncating the save file.
# Usage: by-hand.sh PLAYER   (drive C from QUELVAN_DRIVE_C)
set -e
save="$QUELVAN_DRIVE_C/DOOMDATA/DOOMSAV0.DSG"
base=$((286 * $1))

field() {  # offset in the record, then the value's four bytes, low first
  printf "$2" | dd of="$save" bs=1 seek=$((base + $1)) conv=notrunc status=none
}

field 92 '\310\0\0\0'
field 96 '\310\0\0\0'
for offset in 180 184 188 192 196 200 204 208; do field $offset '\1\0\0\0'; done
for offset in 212 216 220 224 228 232 236 240; do field $offset '\100\102\17\0'; done
field 252 '\3\0\0\0'
