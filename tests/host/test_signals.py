"""The break signals, SIGINT and SIGQUIT, never end the program: not during
the key wait, not typed as Ctrl-C or Ctrl-\\ before it, not while the program
is held in the middle of its work. The outcome is the one without them.

Signals are sent only once the program is past its start, since until it has
set them aside the default action would end any program.
"""
import os
import resource
import shutil
import signal
import subprocess
import time
import unittest

import host_support as hs
import scenarios as sc
import terminal as tm


BREAKS = (signal.SIGINT, signal.SIGQUIT)


def interrupt(pid, number, count=50):
    for _ in range(count):
        os.kill(pid, number)
        time.sleep(0.002)


def proc_status(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            return dict(line.rstrip("\n").split(":\t", 1) for line in status if ":\t" in line)
    except OSError:
        return {}


def blocked_after_start(pid):
    """Sleeping with SIGINT already set aside, ignored or held back: the
    program is past its start and held in a write."""
    status = proc_status(pid)
    aside = int(status.get("SigIgn", "0"), 16) | int(status.get("SigBlk", "0"), 16)
    return status.get("State", "").startswith("S") and aside & (1 << (signal.SIGINT - 1))


class DuringTheKeyWait(unittest.TestCase):
    def test_break_signals_do_not_end_the_wait(self):
        cases = [(number, when) for number in BREAKS for when in ("pause", "key read")]
        cases += [(b"\x03", "pause"), (b"\x1c", "pause")]  # typed: the terminal's own signals
        for sent, when in cases:
            with self.subTest(sent=getattr(sent, "name", sent), when=when):
                drive = hs.Drive(self)
                drive.set_state("missing-file", None)
                term = tm.Terminal(self, drive, ["1"])
                self.assertTrue(term.wait_for_output(sc.PROMPT_OUTPUT), term.screen())
                if when == "key read":
                    self.assertTrue(term.wait_for_key_read(), "never waited for a key")
                    interrupt(term.pid, sent)
                elif term.in_key_wait():
                    self.skipTest("the pause was over before the signal could be sent")
                elif isinstance(sent, bytes):
                    term.send(sent)
                else:
                    interrupt(term.pid, sent, 20)
                self.assertTrue(term.wait_for_key_read(), "a break signal ended the program")
                time.sleep(0.2)
                self.assertTrue(term.alive(), "a break signal ended the program")
                term.send(b"x")
                self.assertEqual(term.finish(), 255)
                self.assertRegex(term.screen(),
                                 hs.console_pattern("File not found", sc.STEP_PROBE, True))
                self.assertEqual(term.mode(), term.mode_before)


class IgnoredByTheCaller(unittest.TestCase):
    def test_ignored_signal_stays_ignored_from_the_first_instant(self):
        # Under nohup, or after trap "" HUP: the signal is sent at the end of
        # every sigaction the program makes as the report takes the terminal,
        # so a handler that is put in before the old disposition is looked at
        # would catch one.
        strace = shutil.which("strace")
        if not strace:
            self.skipTest("strace is missing (scripts/test-deps.sh installs it)")
        for number in (signal.SIGHUP, signal.SIGTERM):
            with self.subTest(signal=number.name):
                wrapper = [strace, "-f", "-qq", "-o", "/dev/null", "-e", "trace=rt_sigaction",
                           "-e", f"inject=rt_sigaction:signal={number.name}:when=1+"]
                drive = hs.Drive(self)
                drive.set_state("missing-file", None)
                term = tm.Terminal(self, drive, ["1"], ignored=(number,), wrapper=wrapper)
                self.assertTrue(term.wait_for_output(sc.PROMPT_OUTPUT), term.screen())
                time.sleep(0.3)
                self.assertTrue(term.alive(), f"an ignored {number.name} ended the program")
                term.send(b"x")
                self.assertEqual(term.finish(), 255)
                self.assertRegex(term.screen(),
                                 hs.console_pattern("File not found", sc.STEP_PROBE, True))
                self.assertEqual(term.mode(), term.mode_before)


class HeldMidRun(unittest.TestCase):
    def test_break_stream_while_output_is_blocked(self):
        # Standard output is a full pipe, so the program stops at its first
        # character; it is then given a stream of break signals before the
        # pipe drains.
        empty_cut, row = sc.patched(b"", 3, rows=2), 2  # 1 KiB limit: rows 0 and 1 fit
        runs = [  # (tail, save before, file-size limit, output, status, save after)
            ("3", b"", 1024, sc.report_pattern("Disk full", sc.step_row(row)), 255, empty_cut),
            ("4", sc.random_save(), None, sc.RANGE_OUTPUT, 0, sc.random_save()),
        ]
        cases = [(number,) + run for number in BREAKS for run in runs]
        for number, tail, initial, limit, output, status, after in cases:
            with self.subTest(signal=number.name, tail=tail):
                drive = hs.Drive(self)
                drive.put_save(initial)
                read_end, write_end, filled = hs.full_pipe(self, blocking=True)

                def start():
                    for each in BREAKS:
                        signal.signal(each, signal.SIG_DFL)
                    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
                    if limit:
                        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

                process = subprocess.Popen([hs.QUELVAN, tail], env=drive.env(),
                                           stdin=subprocess.DEVNULL, stdout=write_end,
                                           stderr=subprocess.PIPE, preexec_fn=start)
                os.close(write_end)
                self.addCleanup(process.kill)
                held = hs.wait_until(lambda: process.poll() is not None
                                     or blocked_after_start(process.pid))
                self.assertTrue(held and process.poll() is None,
                                "the program was never held by its output")
                interrupt(process.pid, number, 200)
                self.assertIsNone(process.poll(), f"{number.name} ended the program")

                rest = hs.drain_full_pipe(self, process, read_end, filled, status)
                if isinstance(output, bytes):
                    self.assertEqual(rest, output)
                else:
                    self.assertRegex(rest, output)
                self.assertEqual(drive.save_path.read_bytes(), after)


if __name__ == "__main__":
    hs.main()
