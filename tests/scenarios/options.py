"""The two options of the Linux and Windows programs, and the command lines
that only look like them. The DOS program and the page have no options:
they read every one of these as a command tail.
"""
import re
import unittest
from pathlib import Path
from typing import List, Optional

from .output import RANGE_OUTPUT
from .save import patched

HELP_ARGUMENTS = ["--help", "-h", "/?"]
VERSION_ARGUMENT = "--version"
MOST_LINES, MOST_COLUMNS = 24, 79

# Command lines that are no option, and the player each selects as a tail
# (None: the range message). An option is exactly one argument, spelt exactly.
NOT_OPTIONS = [
    ([], 0),                   # no argument at all
    (["-v"], 0),               # "-": a sign and no digit
    (["--HELP"], 0),
    (["-help"], 0),
    (["-H"], 0),
    (["--Version"], 0),
    (["--help "], 0),          # a blank inside the argument
    ([" --version"], 0),
    (["--help", "2"], 0),      # "--2": the second "-" ends the reading
    (["--version", "3"], 0),
    (["-h", "2"], None),       # "-2"
    (["/?", "3"], 3),
    (["1", "--help"], 1),
]

# What the usage must tell, whatever its wording.
USAGE_MUST_NAME = [
    "--help", "-h", "/?", "--version",       # the options
    "DOOMDATA\\DOOMSAV0.DSG", "drive C",     # which file
    "in place", "No copy", "back the save",  # and the warning
    "0 to 3", "player 0", "no argument",     # the number, and what else selects 0
    "QUELVAN_DRIVE_C",
    "Exit status", "255",
]


def usage_problems(text: bytes, drive_default: str, more: str) -> List[str]:
    """What is wrong with a usage text: its line ends, its size, what it
    leaves out, the host's default drive folder and where to read more."""
    problems = []
    if not text.endswith(b"\r\n") or re.search(rb"(?<!\r)\n|\r(?!\n)", text):
        problems.append("a line end other than CR LF")
    if not text.isascii():
        problems.append("not ASCII")
    lines = text.decode("ascii", "replace").split("\r\n")[:-1]
    if len(lines) > MOST_LINES:
        problems.append(f"{len(lines)} lines")
    problems += [f"line {number}: {len(line)} columns" for number, line in enumerate(lines, 1)
                 if len(line) > MOST_COLUMNS]
    flat = " ".join(lines)
    problems += [f"does not name {word!r}" for word in USAGE_MUST_NAME + [drive_default, more]
                 if word not in flat]
    return problems


def check_not_options(case: unittest.TestCase, bed, save: bytes) -> None:
    """Runs every command line of NOT_OPTIONS on a fresh drive of `bed` (a
    runner's support module, with its Drive and run_to_file): each reads as
    the tail it is, patching its player or giving the range message."""
    for args, player in NOT_OPTIONS:
        with case.subTest(args=args):
            drive = bed.Drive(case)
            drive.put_save(save)
            output, status = bed.run_to_file(case, drive, args)
            if player is None:
                case.assertEqual((status, output), (0, RANGE_OUTPUT))
                case.assertEqual(drive.save_path.read_bytes(), save)
            else:
                case.assertEqual((status, output), (0, b""))
                case.assertEqual(drive.save_path.read_bytes(), patched(save, player))


def version_line(version: str) -> bytes:
    return f"quelvan {version}\r\n".encode()


def control_version(control: Path) -> Optional[str]:
    """The Version field of a .deb's control file."""
    for line in control.read_text().splitlines():
        if line.startswith("Version: "):
            return line[len("Version: "):].strip()
    return None
