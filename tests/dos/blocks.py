"""The block sizes QUELVAN.COM is run in under ROOM.COM, on every DOS bed:
from 5 KiB (a 4 KiB block does not even hold the file) to 64 KiB, with the
smallest block the program takes and one paragraph less among them.

The smallest block is worked out here from the link map, not taken from the
packer, which must agree: a packer that asks for too little lets the stack
run past the block, one that asks for too much refuses a block that holds
the program. The packer's own figure is run besides."""
import re
from pathlib import Path
from typing import List

PARAGRAPH = 16
KIB = 1024


def smallest_block(map_file: Path) -> int:
    """The end of the image's data (.bss, the last output section in
    memory), plus the stack the stub sets below the block's top, rounded up
    to a paragraph: the prefix and all, in bytes."""
    text = map_file.read_text()
    bss = re.search(r"^\.bss\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)", text, re.MULTILINE)
    stack = re.search(r"^\s+0x([0-9a-f]+)\s+__stack_size = ", text, re.MULTILINE)
    if not bss or not stack:
        raise ValueError(f"{map_file.name}: no .bss section or no __stack_size")
    top = int(bss.group(1), 16) + int(bss.group(2), 16) + int(stack.group(1), 16)
    return -(-top // PARAGRAPH) * PARAGRAPH


def block_sizes(smallest: int, packer_block: int) -> List[int]:
    return sorted({5 * KIB, 6 * KIB, smallest - PARAGRAPH, smallest, packer_block,
                   packer_block - PARAGRAPH, 8 * KIB, 12 * KIB, 16 * KIB, 24 * KIB, 32 * KIB,
                   48 * KIB, 64 * KIB})


def room_arguments(size: int, forgive_loader: bool = False) -> str:
    """ROOM.COM's arguments for a block of `size` bytes."""
    return f"{size // PARAGRAPH:04X}" + (" /Z" if forgive_loader else "")
