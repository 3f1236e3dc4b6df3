"""The block sizes QUELVAN.COM is run in under ROOM.COM, on every DOS bed:
from 5 KiB (a 4 KiB block does not even hold the file) to 64 KiB, with the
smallest block the program takes and one paragraph less among them."""
from typing import List

PARAGRAPH = 16
KIB = 1024


def block_sizes(smallest_block: int) -> List[int]:
    return sorted({5 * KIB, 6 * KIB, smallest_block - PARAGRAPH, smallest_block, 8 * KIB,
                   12 * KIB, 16 * KIB, 24 * KIB, 32 * KIB, 48 * KIB, 64 * KIB})


def room_arguments(size: int, forgive_loader: bool = False) -> str:
    """ROOM.COM's arguments for a block of `size` bytes."""
    return f"{size // PARAGRAPH:04X}" + (" /Z" if forgive_loader else "")
