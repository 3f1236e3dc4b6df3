"""Shared pieces of quelvan.exe's tests under wine: where the programs are,
a throw-away drive C per case, Windows paths for it, and one way to run.

Every run goes through wine.sh, so wine's server and services are up before
the program starts and never hold a test's pipes. Drive folders live under
the build folder and are reached through wine's drive Z:, the Unix root.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path
from typing import List, Optional

import scenarios as sc

WINE: List[str] = []           # wine.sh and the prefix
QUELVAN = ""                   # quelvan.exe
LAUNCHER = ""
HOLDER = ""
VERSION_INFO = ""              # prints a program's version resource
NATIVE: Optional[str] = None   # the Linux build, for the comparison of outcomes
SCRATCH = Path(tempfile.gettempdir())
RUN_SECONDS = 30


def windows_path(path: Path) -> str:
    return "Z:" + str(path.resolve()).replace("/", "\\")


class Drive(sc.Drive):
    """A drive C under the build folder, named to the program through Z:."""

    def __init__(self, case: unittest.TestCase, scratch: Optional[Path] = None):
        super().__init__(case, scratch or SCRATCH)

    def setting(self) -> str:
        return windows_path(self.path)


tail_arguments = sc.tail_arguments


def run_to_file(case: unittest.TestCase, drive: Drive, args: List[str], env=None,
                command: Optional[List[str]] = None, as_user: List[str] = (),
                wine: Optional[List[str]] = None):
    """Runs quelvan.exe (or `command`) under wine with standard input from
    /dev/null and standard output redirected to a file; (output, status).
    Standard error goes to a file too: wine's server can hold a pipe open
    for a moment after the program has ended."""
    out_path, err_path = drive.root / "stdout", drive.root / "stderr"
    with open(out_path, "wb") as out, open(err_path, "wb") as err:
        for path in (out_path, err_path):
            os.chmod(path, 0o666)  # also for a run as another user
        status = subprocess.run(list(as_user) + (wine or WINE) + (command or [QUELVAN]) + args,
                                env=env or drive.env(), stdin=subprocess.DEVNULL, stdout=out,
                                stderr=err, cwd=drive.root, timeout=RUN_SECONDS).returncode
    case.assertEqual(err_path.read_bytes(), b"", "the program wrote to standard error")
    return out_path.read_bytes(), status


def main() -> None:
    global WINE, QUELVAN, LAUNCHER, HOLDER, VERSION_INFO, NATIVE, SCRATCH
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", required=True, help="wine.sh")
    parser.add_argument("--prefix", required=True, help="the build's wine prefix")
    parser.add_argument("--quelvan", required=True, help="quelvan.exe")
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--holder", required=True)
    parser.add_argument("--version-info", default="")
    parser.add_argument("--native", help="the Linux build, to compare outcomes with")
    parser.add_argument("--scratch", required=True, help="a folder for the cases' drives")
    options, rest = parser.parse_known_args()
    WINE = [os.path.abspath(options.wine), os.path.abspath(options.prefix)]
    QUELVAN = os.path.abspath(options.quelvan)
    LAUNCHER = os.path.abspath(options.launcher)
    HOLDER = os.path.abspath(options.holder)
    VERSION_INFO = options.version_info and os.path.abspath(options.version_info)
    if options.native and os.access(options.native, os.X_OK):
        NATIVE = os.path.abspath(options.native)
    SCRATCH = Path(options.scratch).resolve()
    SCRATCH.mkdir(parents=True, exist_ok=True)
    unittest.main(argv=[sys.argv[0]] + rest)
