"""The host program's two options, --help (-h, /?) and --version: each prints
its text, exits 0 and does nothing else, on every kind of standard output;
every other command line, however like an option, is a player number.

Which version the program must name is read from the control file that the
.deb is made from (--control).
"""
import os
import re
import shutil
import subprocess
import sys
import unittest
from pathlib import Path

import host_support as hs
import scenarios as sc
from scenarios import options as op
import terminal as tm

CONTROL: Path = Path()
DRIVE_DEFAULT, MORE = "$HOME/.dosemu/drive_c", "man quelvan"
RANDOM = sc.random_save(seed=24)
# The C library's start-up in a static build, before main.
START_UP = {"brk", "arch_prctl", "set_tid_address", "set_robust_list", "rseq", "prlimit64",
            "readlink", "getrandom", "mprotect"}
OPTION_CALLS = {"rt_sigaction", "write", "exit_group"}


def expected(case: unittest.TestCase, argument: str) -> bytes:
    """The version line from the control file; the usage as a pipe receives it."""
    if argument == op.VERSION_ARGUMENT:
        version = op.control_version(CONTROL)
        case.assertIsNotNone(version, f"no Version in {CONTROL}")
        return op.version_line(version)
    return hs.run(["--help"], dict(os.environ)).stdout


class Options(unittest.TestCase):
    def test_the_usage_tells_what_it_must(self):
        self.assertEqual(op.usage_problems(expected(self, "--help"), DRIVE_DEFAULT, MORE), [])

    def test_each_option_prints_its_text_and_touches_nothing(self):
        for argument in op.HELP_ARGUMENTS + [op.VERSION_ARGUMENT]:
            with self.subTest(argument=argument):
                drive = hs.Drive(self)
                drive.put_save(RANDOM)
                before, times, entries = RANDOM, sc.stamps(drive.save_path), drive.entries()
                output, status = hs.run_to_file(self, drive, [argument])
                self.assertEqual((status, output), (0, expected(self, argument)))
                self.assertEqual(sc.stamps(drive.save_path), times, "the save file's times changed")
                self.assertEqual(drive.save_path.read_bytes(), before)
                self.assertEqual(drive.entries(), entries)

    def test_an_option_makes_no_system_call_of_its_own_but_the_write(self):
        strace = shutil.which("strace")
        if not strace:
            self.skipTest("strace is missing (scripts/test-deps.sh installs it)")
        static = hs.is_static(hs.QUELVAN)
        for argument in op.HELP_ARGUMENTS + [op.VERSION_ARGUMENT]:
            with self.subTest(argument=argument):
                drive = hs.Drive(self)
                drive.put_save(RANDOM)
                log = drive.root / "strace"
                command = [strace, "-f", "-qq", "-s", "4096", "-o", str(log), hs.QUELVAN]
                output, status = hs.run_to_file(self, drive, [argument], command=command)
                self.assertEqual((status, output), (0, expected(self, argument)))
                trace = log.read_text()
                # A call that names drive C; a sanitizer's runtime reads the
                # environment, where the setting stands, and that is no look.
                looks = [line for line in trace.splitlines() if str(drive.path) in line
                         and not re.match(r"(?:\d+ +)?read\(", line)]
                self.assertEqual(looks, [], "drive C was looked at")
                if not static:
                    continue  # a shared build's loader opens files of its own
                names = [re.match(r"(?:\d+ +)?(\w+)\(", line).group(1)
                         for line in trace.splitlines() if re.match(r"(?:\d+ +)?\w+\(", line)]
                own = [name for name in names[1:] if name not in START_UP]
                self.assertTrue(set(own) <= OPTION_CALLS, own)
                self.assertEqual(own[-1], "exit_group")

    def test_other_command_lines_are_player_numbers(self):
        op.check_not_options(self, hs, RANDOM)


class OptionOutput(unittest.TestCase):
    """Wherever standard output goes, the whole text, status 0; a reader that
    went away is no error; output that cannot be written is, as GNU tools
    tell it: status 1 and one line on standard error naming the error."""

    def run_with_output(self, stdout, argument="--help", command=None):
        drive = hs.Drive(self)
        result = hs.run([argument], drive.env(), stdout=stdout, command=command)
        return result.returncode, result.stderr

    def test_output_that_cannot_be_written(self):
        read_end, write_end = os.pipe()
        os.close(read_end)
        self.addCleanup(os.close, write_end)
        strace = shutil.which("strace")
        traced = [strace, "-qq", "-o", "/dev/null", "-e", "trace=write",
                  "-e", "inject=write:error=EIO", hs.QUELVAN] if strace else None
        with open("/dev/full", "wb") as full:
            cases = [  # (name, standard output, run under, status, standard error)
                ("closed pipe", write_end, None, 0, b""),
                ("full device", full, None, 1, b"quelvan: write error: No space left on device\n"),
                ("closed", -1, None, 1, b"quelvan: write error: Bad file descriptor\n"),
                ("hardware error", subprocess.DEVNULL, traced, 1, None),
            ]
            for name, stdout, command, status, stderr in cases:
                for argument in ["--help", op.VERSION_ARGUMENT]:
                    with self.subTest(name, argument=argument):
                        if name == "hardware error" and not traced:
                            self.skipTest("strace is missing (scripts/test-deps.sh installs it)")
                        if stdout == -1:
                            result = subprocess.run(
                                [hs.QUELVAN, argument], env=hs.Drive(self).env(),
                                stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                preexec_fn=lambda: os.close(1), timeout=hs.RUN_SECONDS)
                            got = result.returncode, result.stderr
                        else:
                            got = self.run_with_output(stdout, argument, command)
                        if stderr is None:
                            # The injected error refuses standard error's write too.
                            self.assertEqual(got[0], status)
                        else:
                            self.assertEqual(got, (status, stderr))

    def test_a_full_non_blocking_pipe_is_waited_for(self):
        read_end, write_end, filled = hs.full_pipe(self, blocking=False)
        drive = hs.Drive(self)
        process = subprocess.Popen([hs.QUELVAN, "--help"], env=drive.env(),
                                   stdin=subprocess.DEVNULL, stdout=write_end,
                                   stderr=subprocess.PIPE)
        os.close(write_end)
        hs.wait_until(lambda: hs.sleeps_in_poll(self, process.pid) or process.poll() is not None)
        self.assertTrue(hs.sleeps_in_poll(self, process.pid), "the program did not wait to write")
        self.assertEqual(hs.drain_full_pipe(self, process, read_end, filled, 0),
                         expected(self, "--help"))

    def test_on_a_terminal_the_text_as_it_is_and_the_terminal_untouched(self):
        for argument in ["--help", op.VERSION_ARGUMENT]:
            with self.subTest(argument=argument):
                drive = hs.Drive(self)
                terminal = tm.Terminal(self, drive, [argument])
                self.assertEqual(terminal.finish(), 0)
                self.assertEqual(terminal.screen(), expected(self, argument))
                self.assertEqual(terminal.mode(), terminal.mode_before)


if __name__ == "__main__":
    arguments = sys.argv[1:]
    if "--control" in arguments:
        at = arguments.index("--control")
        CONTROL = Path(arguments[at + 1])
        del arguments[at:at + 2]
    sys.argv[1:] = arguments
    if not CONTROL.is_file():
        sys.exit(f"--control names no control file: {CONTROL}")
    hs.main()
