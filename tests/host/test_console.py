"""The program on a terminal: after a failure, and only when both standard
input and standard output are the terminal, it shows the key prompt and
waits for one key; type-ahead does not count, and the terminal is left in
the mode it was found in, even when a signal ends the wait.
"""
import os
import signal
import time
import unittest

import host_support as hs
import scenarios as sc

NOT_FOUND = ("File not found", sc.STEP_PROBE)


def missing_file_drive(case):
    drive = hs.Drive(case)
    drive.set_state("missing-file", None)
    return drive


class KeyPrompt(unittest.TestCase):
    def test_failure_waits_for_one_key(self):
        # Ctrl-C, Ctrl-\ and Ctrl-Z are keys like any other while it waits;
        # a terminal left non-blocking by an earlier program still waits.
        cases = [(b"x", False), (b"\r", False), (b"\x03", False), (b"\x1c", False),
                 (b"\x1a", False), (b"x", True)]
        for key, nonblocking in cases:
            with self.subTest(key=key, nonblocking=nonblocking):
                term = hs.Terminal(self, missing_file_drive(self), ["1"], nonblocking=nonblocking)
                self.assertTrue(term.wait_for_output(sc.PROMPT_OUTPUT), term.screen())
                self.assertTrue(term.wait_for_key_read(), "never waited for a key")
                # The pause of about 0.15 s comes before the key read.
                self.assertGreaterEqual(term.key_wait_began - term.started, 0.14)
                time.sleep(0.3)
                self.assertTrue(term.alive(), "ended without a key")
                self.assertRegex(term.screen(), hs.console_pattern(*NOT_FOUND, ended=False))
                term.send(key)
                self.assertEqual(term.finish(), 255)
                self.assertRegex(term.screen(), hs.console_pattern(*NOT_FOUND, ended=True))
                self.assertEqual(term.mode(), term.mode_before)
                self.assertEqual(term.flags(), term.flags_before)

    def test_paused_non_blocking_terminal_gets_every_character(self):
        # Output stopped with XOFF on a terminal left non-blocking: the report
        # and the prompt wait for XON, then come whole, before the key wait.
        term = hs.Terminal(self, missing_file_drive(self), ["1"], nonblocking=True, paused=True)
        self.assertTrue(hs.wait_until(lambda: hs.sleeps_in_poll(self, term.pid)
                                      or not term.alive()), "never waited to write")
        self.assertTrue(term.alive(), "ended while its output was paused")
        self.assertEqual(term.screen(), b"", "wrote while its output was paused")
        term.send(hs.XON)
        self.assertTrue(term.wait_for_output(sc.PROMPT_OUTPUT), term.screen())
        self.assertTrue(term.wait_for_key_read(), "never waited for a key")
        self.assertRegex(term.screen(), hs.console_pattern(*NOT_FOUND, ended=False))
        term.send(b"x")
        self.assertEqual(term.finish(), 255)
        self.assertRegex(term.screen(), hs.console_pattern(*NOT_FOUND, ended=True))
        self.assertEqual(term.mode(), term.mode_before)
        self.assertEqual(term.flags(), term.flags_before)

    def test_type_ahead_is_discarded_unseen(self):
        # Keys typed once the report is out neither count nor show, as under
        # DOS; the type-ahead from before the start was shown by the terminal.
        for when in ("before the start", "during the pause"):
            with self.subTest(when=when):
                term = hs.Terminal(self, missing_file_drive(self), ["1"],
                                   typed_ahead=b"x" if when == "before the start" else b"")
                self.assertTrue(term.wait_for_output(sc.PROMPT_OUTPUT), term.screen())
                if when == "during the pause":
                    if term.in_key_wait():
                        self.skipTest("the pause was over before a key could be typed")
                    term.send(b"y\x03")
                self.assertTrue(term.wait_for_key_read(), "ended on the type-ahead")
                time.sleep(0.3)
                self.assertTrue(term.alive(), "ended on the type-ahead")
                term.send(b"z")
                self.assertEqual(term.finish(), 255)
                self.assertRegex(term.screen(), hs.console_pattern(*NOT_FOUND, ended=True))
                self.assertEqual(term.mode(), term.mode_before)

    def test_signal_that_ends_the_wait_restores_the_terminal(self):
        cases = [(number, "key read") for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGUSR1,
                                                     signal.SIGUSR2, signal.SIGALRM)]
        cases.append((signal.SIGTERM, "pause"))
        for number, when in cases:
            with self.subTest(signal=number.name, when=when):
                term = hs.Terminal(self, missing_file_drive(self), ["1"])
                self.assertTrue(term.wait_for_output(sc.PROMPT_OUTPUT), term.screen())
                if when == "key read":
                    self.assertTrue(term.wait_for_key_read(), "never waited for a key")
                    self.assertNotEqual(term.mode(), term.mode_before)
                elif term.in_key_wait():
                    self.skipTest("the pause was over before the signal could be sent")
                term.signal(number)
                self.assertEqual(term.finish(), -number)
                self.assertEqual(term.mode(), term.mode_before)

    def test_stopped_and_continued_at_the_prompt(self):
        # Stopped, the terminal is the shell's again; continued, the prompt
        # takes it back and reads one key without echo.
        term = hs.Terminal(self, missing_file_drive(self), ["1"], job=True)
        self.assertTrue(term.wait_for_output(sc.PROMPT_OUTPUT), term.screen())
        self.assertTrue(term.wait_for_key_read(), "never waited for a key")
        term.signal(signal.SIGTSTP)
        self.assertTrue(hs.wait_until(lambda: term.state() == "T", 5), "SIGTSTP did not stop it")
        self.assertEqual(term.mode(), term.mode_before, "stopped with the terminal raw")
        term.signal(signal.SIGCONT)
        self.assertTrue(term.wait_for_key_read(), "no key wait after SIGCONT")
        term.send(b"x")
        self.assertEqual(term.finish(), 255)
        self.assertRegex(term.screen(), hs.console_pattern(*NOT_FOUND, ended=True))
        self.assertEqual(term.mode(), term.mode_before)


class RangeMessageAtTheCursor(unittest.TestCase):
    def test_message_starts_a_line_where_it_would_not_fit(self):
        # The terminal is asked where its cursor is; the message goes on a line
        # of its own when it would not fit after the cursor. Keys typed before
        # the answer stay for the next program, unseen; a terminal that does
        # not answer is taken as at the start of a line.
        width = len(sc.RANGE_MESSAGE)
        cases = [  # (columns, answer, typed ahead, new line first)
            (80, b"\x1b[3;61R", b"", True),
            (80, b"\x1b[3;1R", b"", False),
            (80, b"\x1b[3;44R", b"", False),  # room for exactly the message
            (80, b"\x1b[3;45R", b"", True),
            (200, b"\x1b[3;61R", b"", False),
            (80, b"\x1b[12;61R", b"ab\x1b[A\n", True),
            (80, None, b"", False),
            (80, None, b"cd\n", False),
        ]
        self.assertEqual(80 - 43, width)
        for columns, answer, typed, new_line in cases:
            with self.subTest(columns=columns, answer=answer, typed=typed):
                drive = hs.Drive(self)
                drive.put_save(sc.random_save())
                term = hs.Terminal(self, drive, ["9"], columns=columns, typed_ahead=typed)
                self.assertTrue(term.wait_for_output(hs.CURSOR_QUESTION, 5),
                                f"the terminal was not asked: {term.screen()!r}")
                if answer:
                    term.send(answer)
                self.assertEqual(term.finish(5), 0)
                self.assertEqual(term.screen(), hs.CURSOR_QUESTION
                                 + (b"\r\n" if new_line else b"") + sc.RANGE_OUTPUT)
                self.assertEqual(term.mode(), term.mode_before)
                os.set_blocking(term.slave, False)
                try:
                    left = os.read(term.slave, 100)
                except BlockingIOError:
                    left = b""
                self.assertEqual(left, typed, "the keys typed ahead were not kept as typed")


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
        for tail, screen, after in (("4", hs.CURSOR_QUESTION + sc.RANGE_OUTPUT, save),
                                    ("2", b"", sc.patched(save, 2))):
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
