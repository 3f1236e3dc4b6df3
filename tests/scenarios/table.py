"""Outcomes that every build of quelvan must give, whatever runs it.

Each runner sets up a drive C as `save` says, runs the program with `tail`
and standard output redirected to a file, and hands what it saw to the
row's `problems`.
"""
from dataclasses import dataclass
from typing import List, Optional

from .judge import Expected, outcome_problems, patch_problems, save_problems
from .output import RANGE_OUTPUT, STEP_CLOSE, STEP_PROBE, STEP_STORE_NUMBER, report_pattern
from .save import SAVE_SIZE, patched, random_save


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

    def expected_output(self) -> Expected:
        if self.failure:
            return report_pattern(self.failure, self.step)
        return RANGE_OUTPUT if self.range_message else b""

    def problems(self, status: Optional[int], output: Optional[bytes],
                 save_after: Optional[bytes], created: bool = False,
                 loose_gaps: bool = False) -> List[str]:
        """Everything wrong with a run of this row. `output` None: the bed read
        it from the screen; `created`: the run left on drive C a file or
        folder that was not there before; `loose_gaps`: see patch_problems."""
        problems = outcome_problems(status, output, self.status, self.expected_output())
        before = self.initial_save()
        if self.player is None or before is None:
            problems += save_problems(save_after, before)
        else:
            problems += patch_problems(before, save_after, self.player, loose_gaps=loose_gaps)
        if created:
            problems.append("the run created something on drive C")
        return problems


def number_scenario(tail: str, outcome) -> "Scenario":
    """A row of the player-number table: outcome is a player or 'range' or 'overflow'."""
    if outcome == "range":
        return Scenario(f"number {tail!r}", tail, range_message=True)
    if outcome == "overflow":
        return Scenario(f"number {tail!r}", tail, failure="Overflow", step=STEP_STORE_NUMBER,
                        status=255)
    return Scenario(f"number {tail!r}", tail, player=outcome)


NINES_38 = "9" * 38
NINES_39 = "9" * 39

PLAYER_NUMBERS = [number_scenario(tail, outcome) for tail, outcome in [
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

# The final close refused with "invalid handle", for the beds that can make
# a system refuse one: every row stays written.
REFUSED_CLOSE = Scenario("final close refused", "2", player=2, failure="Path/File access error",
                         step=STEP_CLOSE, status=255)


# Inputs where a different floating point, a different rounding or integer
# width would show first; outcome None: the builds must only agree.
TRICKY_NUMBERS = [
    ("3.99999999999999999", "range"), ("3.9999999999999", 3), ("3.999999999999999", 3),
    ("3.9999999999999999", "range"), ("0.99999999999999999", 1), ("0.9999999999999999", 0),
    ("2.99999999999999995559107901499373838305473327636718750", None),
    ("2.9999999999999997779553950749686919152736663818359375", None),
    ("1.00000000000000000000000000000000000000000000000000001", 1),
    ("9" * 38, "range"), ("9" * 39, "overflow"), ("-" + "9" * 39, "overflow"),
    ("340282346638528859811704183484516925440", "range"),          # largest single
    ("340282356779733661637539395458142568447", None),             # just below the limit
    ("340282356779733661637539395458142568448", "overflow"),       # 2^128 - 2^103
    ("-340282356779733661637539395458142568448", "overflow"),
    # The tail's first byte is the blank before the number: 125 characters remain.
    ("1" + "0" * 125, "overflow"), ("0" * 124 + "3", 3), ("0" * 125 + "3", 0),
    ("0." + "0" * 123 + "1", 0), ("-0." + "0" * 121 + "1", "range"),
    ("3." + "9" * 124, "range"), ("2." + "9" * 124, 3), ("1" * 20, "range"),
    ("18446744073709551615", "range"), ("18446744073709551616", "range"),
    ("9223372036854775807.5", "range"), ("4503599627370495.5", "range"),
    ("-0.0", 0), ("-0.00000000000000000001", "range"), ("3.00000000000000000001", 3),
    ("0000000000000000000000000000000000000000002.5", 2), ("3 . 5", 3), ("1 2", "range"),
    ("3e0", "range"), ("-3-", "range"), ("2-.5", 2), (".999999999999999999999", None),
]
