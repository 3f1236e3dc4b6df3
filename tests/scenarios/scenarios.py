"""Outcomes that every build of quelvan must give, whatever runs it.

Each runner (the host binary, the DOS program under DOSBox) sets up a drive C
as `save` says, runs the program with `tail` and standard output redirected
to a file, and compares output bytes, save-file bytes and exit status.
"""
import random
import re
from dataclasses import dataclass
from typing import Optional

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

RANGE_OUTPUT = b"PLEASE ENTER A VALID PLAYER NUMBER...\r\n"

# Step numbers of the report's location.
STEP_STORE_NUMBER = 0x0030
STEP_PROBE = 0x0040
STEP_UPDATE_OPEN = 0x0050


def step_row(row):
    """Step number of the write of `row` (0-based)."""
    return 0x0060 + 8 * row


def patched(original: bytes, player: int, rows: int = len(PATCH_ROWS)) -> bytes:
    """The save file after the first `rows` writes for `player`; gaps beyond
    the old end read as zeros."""
    data = bytearray(original)
    for offset, value in PATCH_ROWS[:rows]:
        start = RECORD_STRIDE * player + offset - 1
        if len(data) < start:
            data.extend(b"\0" * (start - len(data)))
        data[start:start + 4] = value.to_bytes(4, "little")
    return bytes(data)


def report_pattern(failure: str, step: int) -> "re.Pattern[bytes]":
    """The whole redirected output of a failure; the segment varies per run."""
    return re.compile(
        b"\r\n" + re.escape(failure.encode()) + b" in module QUELVAN  at address [0-9A-F]{4}:"
        + b"%04X" % step + b"\r\n\\Z")


def random_save(seed: int = 1144, size: int = SAVE_SIZE) -> bytes:
    return random.Random(seed).randbytes(size)


@dataclass
class Scenario:
    name: str
    tail: str                        # what is typed after the program's name
    player: Optional[int] = None     # record expected patched; None: file unchanged
    save: str = "random"             # random | zeros | empty | short | long | missing-file | missing-folder | no-drive
    failure: Optional[str] = None    # text of the expected report
    step: int = 0                    # step number of the expected report
    range_message: bool = False
    status: int = 0

    def initial_save(self) -> Optional[bytes]:
        """Bytes of the save file before the run; None when there is none."""
        return {
            "random": random_save(),
            "zeros": bytes(SAVE_SIZE),
            "empty": b"",
            "short": random_save(size=1000),
            "long": random_save(size=1400),
        }.get(self.save)

    def expected_save(self) -> Optional[bytes]:
        before = self.initial_save()
        if before is None or self.player is None:
            return before
        return patched(before, self.player)

    def output_matches(self, output: bytes) -> bool:
        if self.failure:
            return bool(report_pattern(self.failure, self.step).match(output))
        return output == (RANGE_OUTPUT if self.range_message else b"")


def _number(tail, outcome):
    """A row of the player-number table: outcome is a player or 'range' or 'overflow'."""
    if outcome == "range":
        return Scenario(f"number {tail!r}", tail, range_message=True)
    if outcome == "overflow":
        return Scenario(f"number {tail!r}", tail, failure="Overflow", step=STEP_STORE_NUMBER,
                        status=255)
    return Scenario(f"number {tail!r}", tail, player=outcome)


NINES_38 = "9" * 38
NINES_39 = "9" * 39

PLAYER_NUMBERS = [_number(tail, outcome) for tail, outcome in [
    ("", 0), ("2", 2), ("PLAYER 2", 2), ("player 1", 1), ("2 3", "range"), ("1,5", "range"),
    ("1E5", "range"), ("1-2", 1), ("3-1", 3), ("--1", 0), ("-1", "range"), ("-0", 0),
    ("-0.5", "range"), (".5", 0), ("1.2.3", 1), ("2..5", 2), ("..5", 0), ("-", 0), (".", 0),
    ("-.", 0), ("3.9", 3), ("3.9999999999999", 3), ("3.99999999999999999", "range"),
    ("00003", 3), ("4", "range"), (NINES_38, "range"), (NINES_39, "overflow"),
    ("-" + NINES_39, "overflow"),
]]

SAVE_FILES = [
    *[Scenario(f"player {k} on random bytes", str(k), player=k) for k in range(4)],
    Scenario("player 0 on zeros", "0", player=0, save="zeros"),
    *[Scenario(f"player {k} on an empty file", str(k), player=k, save="empty") for k in (0, 3)],
    Scenario("player 3 on a short file", "3", player=3, save="short"),
    Scenario("player 3 on a long file: the bytes after the records stay", "3", player=3, save="long"),
    Scenario("missing file", "1", save="missing-file", failure="File not found",
             step=STEP_PROBE, status=255),
    Scenario("missing folder", "1", save="missing-folder", failure="Path not found",
             step=STEP_PROBE, status=255),
    Scenario("missing drive C", "1", save="no-drive", failure="Device unavailable",
             step=STEP_PROBE, status=255),
    Scenario("rejected number, missing file", "4", save="missing-file", range_message=True),
    Scenario("rejected number, missing drive", "-1", save="no-drive", range_message=True),
    Scenario("overflow, missing file", NINES_39, save="missing-file", failure="Overflow",
             step=STEP_STORE_NUMBER, status=255),
]

SCENARIOS = PLAYER_NUMBERS + SAVE_FILES
