"""The save file: where it lies on drive C, and the fields a patch writes."""
import random
from typing import Dict

SAVE_DIR = "DOOMDATA"
SAVE_NAME = "DOOMSAV0.DSG"
SAVE_SIZE = 1144
RECORD_STRIDE = 286

# (1-based position within a player's record, value), in write order.
PATCH_ROWS = (
    [(93, 200), (97, 200)]
    + [(181 + 4 * i, 1) for i in range(8)]
    + [(213 + 4 * i, 1000000) for i in range(8)]
    + [(253, 3)]
)
# Where a player's fields end within the record: past the last row's four bytes.
RECORD_END = PATCH_ROWS[-1][0] - 1 + 4


def row_start(player: int, row: int) -> int:
    """0-based file offset of the first byte that `row` writes for `player`."""
    return RECORD_STRIDE * player + PATCH_ROWS[row][0] - 1


def field_bytes(player: int) -> Dict[int, int]:
    """File offset -> byte value of every byte the patch writes for `player`."""
    fields = {}
    for row, (_, value) in enumerate(PATCH_ROWS):
        for i, byte in enumerate(value.to_bytes(4, "little")):
            fields[row_start(player, row) + i] = byte
    return fields


def patched(original: bytes, player: int, rows: int = len(PATCH_ROWS)) -> bytes:
    """The save file after the first `rows` writes for `player`; gaps beyond
    the old end read as zeros."""
    data = bytearray(original)
    for row, (_, value) in enumerate(PATCH_ROWS[:rows]):
        start = row_start(player, row)
        if len(data) < start:
            data.extend(b"\0" * (start - len(data)))
        data[start:start + 4] = value.to_bytes(4, "little")
    return bytes(data)


def random_save(seed: int = 1144, size: int = SAVE_SIZE) -> bytes:
    return random.Random(seed).randbytes(size)
