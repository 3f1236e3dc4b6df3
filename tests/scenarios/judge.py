"""The one judge of a run's outcome, shared by every runner: exit status,
output, the save file after the run, and whether only the nineteen fields
changed; and the one comparison of a build's outcome with the Linux build's.

Each judge returns its problems as short sentences, none when all is well.
"""
import os
import re
from dataclasses import dataclass, field
from pathlib import Path
from typing import Dict, Iterable, List, Optional, Union

from .output import masked_segment
from .save import PATCH_ROWS, patched, row_start

# Bytes exactly, or a pattern that must match the whole output.
Expected = Union[bytes, "re.Pattern[bytes]"]

# Everything under a folder: {relative path: bytes}; a folder maps to None.
Tree = Dict[str, Optional[bytes]]


def outcome_problems(status: Optional[int], output: Optional[bytes], want_status: int,
                     want_output: Optional[Expected]) -> List[str]:
    """Status and output; an output of None was not seen by the bed (it read
    the screen instead), a status of None was not recorded."""
    problems = []
    if status is None:
        problems.append("no exit status recorded")
    elif status != want_status:
        problems.append(f"exit status {status}, expected {want_status}")
    if output is not None and want_output is not None:
        matches = (want_output.match(output) is not None if isinstance(want_output, re.Pattern)
                   else output == want_output)
        if not matches:
            problems.append(f"output {output!r}")
    return problems


def save_problems(after: Optional[bytes], want: Optional[bytes]) -> List[str]:
    """The save file byte for byte; None: there must be none."""
    if after == want:
        return []
    if after is None:
        return ["save file missing"]
    if want is None:
        return ["a save file was created"]
    return [f"save file differs ({len(after)} bytes, expected {len(want)}; first differing "
            f"offsets {differing_offsets(after, want)[:8]})"]


def differing_offsets(a: bytes, b: bytes) -> List[int]:
    return [i for i in range(max(len(a), len(b))) if a[i:i + 1] != b[i:i + 1]]


def field_offsets(player: int, rows: int = len(PATCH_ROWS)) -> set:
    """Every file offset that the first `rows` writes for `player` reach."""
    return {row_start(player, row) + i for row in range(rows) for i in range(4)}


def patch_problems(before: bytes, after: Optional[bytes], player: int,
                   rows: int = len(PATCH_ROWS), loose_gaps: bool = False) -> List[str]:
    """`after` is `before` with the first `rows` fields of `player` written
    and not one byte else changed. With `loose_gaps`, bytes beyond the old end
    that no field covers may hold anything: a real DOS leaves there what the
    newly allocated cluster held."""
    if after is None:
        return ["save file missing"]
    want = patched(before, player, rows)
    if len(after) != len(want):
        return [f"save file is {len(after)} bytes, expected {len(want)}"]
    fields = field_offsets(player, rows)
    wrong_fields = sorted(i for i in fields if after[i] != want[i])
    others = [i for i in differing_offsets(after, want)
              if i not in fields and not (loose_gaps and i >= len(before))]
    problems = []
    if wrong_fields:
        problems.append(f"fields wrong at offsets {wrong_fields[:8]}")
    if others:
        problems.append(f"bytes outside the fields changed at offsets {others[:8]}")
    return problems


def read_tree(root: Path, skip: Iterable[str] = ()) -> Tree:
    skip = set(skip)
    found: Tree = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            full = Path(folder) / name
            relative = full.relative_to(root).as_posix()
            if relative not in skip:
                found[relative] = None if full.is_dir() else full.read_bytes()
    return found


def tree_difference(want: Tree, got: Tree) -> str:
    notes = []
    for path in sorted(set(want) | set(got)):
        if path not in got:
            notes.append(f"{path} missing")
        elif path not in want:
            notes.append(f"{path} unexpected")
        elif want[path] != got[path]:
            a, b = want[path] or b"", got[path] or b""
            first = next(iter(differing_offsets(a, b)), None)
            notes.append(f"{path} differs from byte {first} (sizes {len(a)}, {len(b)})")
    return "; ".join(notes)


@dataclass
class Outcome:
    """What one build did with one case."""
    status: int
    output: bytes
    tree: Tree                 # the files left where the run could write
    errors: bytes = b""        # standard error
    label: str = field(default="this build", compare=False)


def disagreements(outcome: Outcome, linux: Outcome) -> List[str]:
    """Where a build parts ways with the Linux build on the same case; the
    report's segment is where a program was loaded, so it is masked."""
    problems = []
    if outcome.status != linux.status:
        problems.append(f"{outcome.label} ended with {outcome.status}, Linux with {linux.status}")
    if masked_segment(outcome.output) != masked_segment(linux.output):
        problems.append(f"{outcome.label} wrote {outcome.output!r}, Linux {linux.output!r}")
    if outcome.errors != linux.errors:
        problems.append(f"standard error: {outcome.label} {outcome.errors!r}, "
                        f"Linux {linux.errors!r}")
    if outcome.tree != linux.tree:
        problems.append(f"files of {outcome.label} against Linux: "
                        + tree_difference(linux.tree, outcome.tree))
    return problems
