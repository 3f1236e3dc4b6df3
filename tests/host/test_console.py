"""The program on a terminal: after a failure, and only when both standard
input and standard output are the terminal, it shows the key prompt and
waits for one key; type-ahead does not count, and the terminal is left in
the mode it was found in, even when a signal ends the wait.
"""
import signal
import sys
import time
import unittest

sys.dont_write_bytecode = True
import host_support as hs  # noqa: E402
from host_support import sc  # noqa: E402

NOT_FOUND = ("File not found", sc.STEP_PROBE)


def missing_file_drive(case):
    drive = hs.Drive(case)
    drive.set_state("missing-file", None)
    return drive


class KeyPrompt(unittest.TestCase):
    def test_failure_waits_for_one_key(self):
        # Ctrl-C, Ctrl-\ and Ctrl-Z are keys like any other while it waits.
        for key in (b"x", b"\r", b"\x03", b"\x1c", b"\x1a"):
            with self.subTest(key=key):
                term = hs.Terminal(self, missing_file_drive(self), ["1"])
                self.assertTrue(term.wait_for_output(hs.PROMPT), term.screen())
                self.assertTrue(term.wait_for_key_read(), "the terminal never went raw")
                # The pause of about 0.15 s comes before the key read.
                self.assertGreaterEqual(term.went_raw - term.started, 0.14)
                time.sleep(0.3)
                self.assertTrue(term.alive(), "ended without a key")
                self.assertRegex(term.screen(), hs.console_pattern(*NOT_FOUND, ended=False))
                term.send(key)
                self.assertEqual(term.finish(), 255)
                self.assertRegex(term.screen(), hs.console_pattern(*NOT_FOUND, ended=True))
                self.assertEqual(term.mode(), term.mode_before)

    def test_type_ahead_is_discarded(self):
        for when in ("before the start", "during the pause"):
            with self.subTest(when=when):
                term = hs.Terminal(self, missing_file_drive(self), ["1"],
                                   typed_ahead=b"x" if when == "before the start" else b"")
                self.assertTrue(term.wait_for_output(hs.PROMPT), term.screen())
                if when == "during the pause":
                    if not term.line_mode():
                        self.skipTest("the pause was over before a key could be typed")
                    term.send(b"y")
                self.assertTrue(term.wait_for_key_read(), "ended on the type-ahead")
                time.sleep(0.3)
                self.assertTrue(term.alive(), "ended on the type-ahead")
                term.send(b"z")
                self.assertEqual(term.finish(), 255)
                # Typed in line mode, the key may have been echoed before the wait.
                screen = term.screen().replace(hs.PROMPT + b"y", hs.PROMPT)
                self.assertRegex(screen, hs.console_pattern(*NOT_FOUND, ended=True))
                self.assertEqual(term.mode(), term.mode_before)

    def test_signal_during_the_wait_restores_the_terminal(self):
        for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
            with self.subTest(signal=number.name):
                term = hs.Terminal(self, missing_file_drive(self), ["1"])
                self.assertTrue(term.wait_for_output(hs.PROMPT), term.screen())
                self.assertTrue(term.wait_for_key_read(), "the terminal never went raw")
                self.assertNotEqual(term.mode(), term.mode_before)
                term.process.send_signal(number)
                self.assertEqual(term.finish(), -number)
                self.assertEqual(term.mode(), term.mode_before)


class NoPrompt(unittest.TestCase):
    def test_failure_without_a_terminal_on_both_sides(self):
        for stdin_tty, stdout_tty in ((True, False), (False, True)):
            with self.subTest(stdin_tty=stdin_tty, stdout_tty=stdout_tty):
                term = hs.Terminal(self, missing_file_drive(self), ["1"],
                                   stdin_tty=stdin_tty, stdout_tty=stdout_tty)
                self.assertEqual(term.finish(5), 255, "waited for a key")
                output = term.screen() if stdout_tty else term.file_output.read_bytes()
                self.assertRegex(output, sc.report_pattern(*NOT_FOUND))
                if stdout_tty:
                    self.assertEqual(term.file_output.read_bytes(), b"")
                else:
                    self.assertEqual(term.screen(), b"")
                self.assertEqual(term.mode(), term.mode_before)

    def test_no_failure_no_wait(self):
        save = sc.random_save()
        for tail, screen, after in (("4", sc.RANGE_OUTPUT, save), ("2", b"", sc.patched(save, 2))):
            with self.subTest(tail=tail):
                drive = hs.Drive(self)
                drive.put_save(save)
                term = hs.Terminal(self, drive, [tail])
                self.assertEqual(term.finish(5), 0, "waited for a key")
                self.assertEqual(term.screen(), screen)
                self.assertEqual(drive.save_path.read_bytes(), after)
                self.assertEqual(term.mode(), term.mode_before)


if __name__ == "__main__":
    hs.main()
