"""The program on a terminal: after a failure, and only when both standard
input and standard output are the terminal, it shows the key prompt and
waits for one key; type-ahead does not count, and the terminal is left in
the mode it was found in, even when a signal ends the wait. Before the
range message the terminal is asked where its cursor is, with no answer and
no key lost, shown or reordered; as a background job the program leaves the
terminal's modes to the foreground one.
"""
import os
import shutil
import signal
import subprocess
import termios
import time
import unittest

import host_support as hs
import scenarios as sc
import terminal as tm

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
                term = tm.Terminal(self, missing_file_drive(self), ["1"], nonblocking=nonblocking)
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
        term = tm.Terminal(self, missing_file_drive(self), ["1"], nonblocking=True, paused=True)
        self.assertTrue(hs.wait_until(lambda: hs.sleeps_in_poll(self, term.pid)
                                      or not term.alive()), "never waited to write")
        self.assertTrue(term.alive(), "ended while its output was paused")
        self.assertEqual(term.screen(), b"", "wrote while its output was paused")
        term.send(tm.XON)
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
                term = tm.Terminal(self, missing_file_drive(self), ["1"],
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
                term = tm.Terminal(self, missing_file_drive(self), ["1"])
                self.assertTrue(term.wait_for_output(sc.PROMPT_OUTPUT), term.screen())
                if when == "key read":
                    self.assertTrue(term.wait_for_key_read(), "never waited for a key")
                    self.assertNotEqual(term.mode(), term.mode_before)
                elif term.in_key_wait():
                    self.skipTest("the pause was over before the signal could be sent")
                term.signal(number)
                self.assertEqual(term.finish(), -number)
                self.assertEqual(term.mode(), term.mode_before)

    def test_no_controlling_terminal(self):
        # As setsid starts it: the terminal is another session's, its modes
        # not the program's to change. The key shows; the line ends the wait.
        term = tm.Terminal(self, missing_file_drive(self), ["1"], controlling=False)
        self.assertTrue(term.wait_for_output(sc.PROMPT_OUTPUT), term.screen())
        time.sleep(0.3)
        term.send(b"x")
        self.assertTrue(term.wait_for_output(sc.PROMPT_OUTPUT + b"x", 5), "the key did not show")
        self.assertTrue(term.alive(), "ended before the line did")
        term.send(b"\n")
        self.assertEqual(term.finish(), 255)
        self.assertEqual(term.mode(), term.mode_before)

    def test_two_runs_prompting_on_one_terminal(self):
        # Both with the terminal as standard input in one foreground job, as
        # make -j starts them: each prompts in turn, takes one key, ends,
        # and the terminal's mode is the one it had.
        quelvan = hs.QUELVAN.replace("'", "")
        script = "exec 3<&0; '%s' 1 <&3 & '%s' 1 <&3 & wait" % (quelvan, quelvan)
        for attempt in range(5):
            with self.subTest(attempt=attempt):
                term = tm.Terminal(self, missing_file_drive(self), [],
                                   command=["sh", "-c", script])
                for prompts in (1, 2):
                    self.assertTrue(hs.wait_until(
                        lambda: term.screen().count(sc.PROMPT_OUTPUT) >= prompts, 10),
                        term.screen())
                    time.sleep(0.4)  # past the pause before the key is read
                    term.send(b"x")
                self.assertEqual(term.finish(10), 0, "a run did not end")
                self.assertEqual(term.screen().count(sc.PROMPT_OUTPUT + b"\r\n"), 2)
                self.assertEqual(term.mode(), term.mode_before)

    def test_stopped_and_continued_at_the_prompt(self):
        # Stopped, the terminal is the shell's again; continued, the prompt
        # takes it back and reads one key without echo. SIGSTOP gives the
        # program no say: the shell puts its own mode back, as bash does.
        for number in (signal.SIGTSTP, signal.SIGSTOP):
            with self.subTest(signal=number.name):
                term = tm.Terminal(self, missing_file_drive(self), ["1"], job=True)
                self.assertTrue(term.wait_for_output(sc.PROMPT_OUTPUT), term.screen())
                self.assertTrue(term.wait_for_key_read(), "never waited for a key")
                term.signal(number)
                self.assertTrue(hs.wait_until(lambda: term.state() == "T", 5), "not stopped")
                if number == signal.SIGSTOP:
                    termios.tcsetattr(term.slave, termios.TCSANOW, term.mode_before)
                self.assertEqual(term.mode(), term.mode_before, "stopped with the terminal raw")
                term.signal(signal.SIGCONT)
                self.assertTrue(term.wait_for_key_read(), "no raw key wait after SIGCONT")
                term.send(b"x")
                self.assertEqual(term.finish(), 255)
                self.assertRegex(term.screen(), hs.console_pattern(*NOT_FOUND, ended=True))
                self.assertEqual(term.mode(), term.mode_before)


PASTED = b"".join(b"echo pasted %02d\n" % line for line in range(20))  # 300 bytes of commands


def range_run(case, answers, **kwargs):
    drive = hs.Drive(case)
    drive.put_save(sc.random_save())
    return tm.Terminal(case, drive, ["9"], answers=answers, **kwargs)


class RangeMessageAtTheCursor(unittest.TestCase):
    def check_end(self, term, screen, left=b""):
        """The run ends with status 0 having shown `screen`; the terminal's
        mode is the one it had, and the next program reads `left`."""
        self.assertEqual(term.finish(tm.ANSWER_WAIT + 10), 0)
        self.assertEqual(term.screen(), screen)
        self.assertEqual(term.mode(), term.mode_before)
        self.assertEqual(term.next_program_reads(), left,
                         "the next program does not read what was typed, as typed")

    def check_end_soon_after_asking(self, answers, new_line, complaint):
        """A run whose terminal gives `answers` ends well within the wait once
        asked, with the message on a line of its own if `new_line`."""
        term = range_run(self, answers)
        self.assertTrue(term.wait_for_output(tm.QUESTIONS, 5), term.screen())
        asked = time.monotonic()
        self.assertTrue(hs.wait_until(lambda: not term.alive(), tm.ANSWER_WAIT + 5))
        self.assertLess(time.monotonic() - asked, tm.ANSWER_WAIT / 2, complaint)
        self.check_end(term, tm.QUESTIONS + (b"\r\n" if new_line else b"") + sc.RANGE_OUTPUT)

    def test_message_starts_a_line_where_it_would_not_fit(self):
        # The terminal is asked where its cursor is, and for its attributes,
        # whose answer comes last; the message goes on a line of its own when
        # it would not fit after the cursor. No answer shows or stays in the
        # input, however late it comes within a second; keys typed meanwhile
        # stay for the next program, unseen, in order. A terminal that answers
        # only the second question is taken as at the start of a line.
        width = len(sc.RANGE_MESSAGE)
        cases = [  # (columns, cursor report, delay, typed while asked, new line first)
            (80, b"\x1b[3;61R", 0, b"", True),
            (80, b"\x1b[3;1R", 0, b"", False),
            (80, b"\x1b[3;44R", 0, b"", False),  # room for exactly the message
            (80, b"\x1b[3;45R", 0, b"", True),
            (200, b"\x1b[3;61R", 0, b"", False),
            (300, b"\x1b[7;264R", 0, b"", False),  # past 255 columns
            (300, b"\x1b[7;265R", 0, b"", True),
            (80, b"\x1b[12;61R", 0.25, b"", True),  # a slow link
            (80, b"\x1b[12;61R", 1.0, b"", True),
            (80, b"\x1b[12;61R", 0.25, b"ab\x1b[A\x1b[1;5R\n", True),  # Ctrl-F3 reads as a report
            (80, b"\x1b[3;1R", 0, PASTED, False),
            (80, None, 0, b"", False),
        ]
        self.assertEqual(80 - 43, width)
        for columns, report, delay, typed, new_line in cases:
            for refused in (False, True):
                if refused and typed:
                    continue  # keys typed within the round trip are lost then, as documented
                with self.subTest(columns=columns, report=report, delay=delay, typed=typed[:12],
                                  tiocsti_refused=refused):
                    term = range_run(self, tm.Answers(report, delay=delay, keys=typed),
                                     columns=columns,
                                     before_exec=hs.tiocsti_refuser(self) if refused else None)
                    self.check_end(term, tm.QUESTIONS + (b"\r\n" if new_line else b"")
                                   + sc.RANGE_OUTPUT, typed)

    def test_terminal_that_answers_nothing(self):
        # Taken as at the start of a line once the wait is over.
        term = range_run(self, None)
        self.check_end(term, tm.QUESTIONS + sc.RANGE_OUTPUT)

    def test_answer_to_the_last_question_ends_the_wait(self):
        for report in (b"\x1b[3;61R", None):
            with self.subTest(report=report):
                self.check_end_soon_after_asking(tm.Answers(report), bool(report),
                                                 "waited on after the answer to the last question")

    def test_keys_waiting_are_not_read(self):
        # While input waits, typed ahead or pasted, the terminal is not
        # asked: its answer would come behind the keys, and keys given back
        # would go behind the ones still waiting. The cursor counts as at
        # the start of a line.
        for typed in (b"cd\n", b"ab\x1b[A\n", b"no line end", PASTED):
            for refused in (False, True):
                with self.subTest(typed=typed[:12], tiocsti_refused=refused):
                    term = range_run(self, tm.Answers(b"\x1b[3;61R"), typed_ahead=typed,
                                     before_exec=hs.tiocsti_refuser(self) if refused else None)
                    self.check_end(term, sc.RANGE_OUTPUT, typed)

    def test_terminals_not_asked(self):
        # TERM=dumb answers nothing; a terminal that is not the program's
        # controlling one belongs to another session, whose foreground job
        # is not this program (run as another user than root, which may put
        # keys back on any terminal).
        cases = [("dumb", True, None), ("xterm", False, hs.other_user(self))]
        for term_name, controlling, as_user in cases:
            for typed in (b"", b"cd\n"):
                with self.subTest(term=term_name, controlling=controlling, typed=typed):
                    term = range_run(self, tm.Answers(b"\x1b[3;61R"), typed_ahead=typed,
                                     term=term_name, controlling=controlling, user=as_user)
                    self.check_end(term, sc.RANGE_OUTPUT, typed)


def as_typed(keys: bytes) -> bytes:
    """What the next program reads of `keys` typed while a command runs, the
    terminal in the tests' usual mode: what a key typed during the question
    must leave too."""
    master, slave = os.openpty()
    try:
        mode = termios.tcgetattr(slave)
        os.write(master, keys)
        time.sleep(0.05)
        raw = termios.tcgetattr(slave)
        raw[3] &= ~(termios.ICANON | termios.ECHO)
        raw[6][termios.VMIN], raw[6][termios.VTIME] = 0, 0
        termios.tcsetattr(slave, termios.TCSANOW, raw)
        left = os.read(slave, 4096)
        termios.tcsetattr(slave, termios.TCSANOW, mode)
        return left
    except BlockingIOError:
        return b""
    finally:
        os.close(master)
        os.close(slave)


class RealTerminalsAnswers(unittest.TestCase):
    """Answers as terminals really give them, keys typed while they come,
    and runs that share one terminal."""

    check_end = RangeMessageAtTheCursor.check_end
    check_end_soon_after_asking = RangeMessageAtTheCursor.check_end_soon_after_asking

    def test_eight_bit_and_mixed_introducers(self):
        # A terminal set to 8-bit controls answers with the byte 9Bh for
        # ESC [; either answer may come in either form.
        cases = [(b"\x9b3;61R", b"\x9b?64;1;2;6;9;15;16;17;18;21;22;28c", True),
                 (b"\x9b3;61R", tm.ATTRIBUTES_ANSWER, True),
                 (b"\x1b[3;61R", b"\x9b?62;22c", True),
                 (b"\x9b3;1R", b"\x9b?62c", False)]
        for report, attributes, new_line in cases:
            with self.subTest(report=report, attributes=attributes):
                self.check_end_soon_after_asking(tm.Answers(report, attributes), new_line,
                                                 "the answers were not recognised")

    def test_terminal_that_tells_only_the_cursor(self):
        # No device attributes ever come: a short while after the cursor
        # report, not the whole wait.
        for delay in (0, 0.05):
            with self.subTest(delay=delay):
                answers = tm.Answers(b"\x1b[3;61R", None, delay=delay)
                term = range_run(self, answers)
                self.assertTrue(hs.wait_until(lambda: not term.alive(), tm.ANSWER_WAIT + 5))
                self.assertLess(time.monotonic() - answers.asked, delay + 0.3,
                                "waited on after the cursor was told")
                self.check_end(term, tm.QUESTIONS + b"\r\n" + sc.RANGE_OUTPUT)

    def test_signal_keys_typed_during_the_question(self):
        # 50 ms into a 200 ms round trip: Ctrl-C raises SIGINT, held back
        # for the run; Ctrl-Z stops the job until it is continued; Ctrl-D is
        # left as when typed during any other command, never as a byte that
        # ends the shell. None reaches the next program as a byte.
        for key in (b"\x03", b"\x1a", b"\x04"):
            with self.subTest(key=key):
                answers = tm.Answers(b"\x1b[3;61R", delay=0.2, keys=key, keys_after=0.05)
                term = range_run(self, answers, job=True)
                if key == b"\x1a":
                    self.assertTrue(hs.wait_until(lambda: term.state() == "T", 5),
                                    "Ctrl-Z did not stop it")
                    self.assertEqual(term.mode(), term.mode_before, "stopped with its mode")
                    term.signal(signal.SIGCONT)
                self.assertEqual(term.finish(tm.ANSWER_WAIT + 10), 0)
                self.assertIn(sc.RANGE_OUTPUT, term.screen())
                self.assertEqual(term.mode(), term.mode_before)
                left = term.next_program_reads()
                self.assertNotIn(key, left)
                self.assertEqual(left, as_typed(key) if key == b"\x04" else b"")

    def test_paste_during_the_round_trip(self):
        # 6,000 bytes 10 ms into a 100 ms round trip: the queue takes back
        # 4,095 of them. What the next program reads is the paste from its
        # start, in order, with nothing of the answers.
        paste = b"".join(b"echo line %04d\n" % n for n in range(429))[:6000]
        answers = tm.Answers(b"\x1b[3;61R", delay=0.1, keys=paste, keys_after=0.01)
        term = range_run(self, answers)
        self.assertEqual(term.finish(tm.ANSWER_WAIT + 10), 0)
        self.assertEqual(term.screen(), tm.QUESTIONS + b"\r\n" + sc.RANGE_OUTPUT)
        left = term.next_program_reads()
        self.assertEqual(left, paste[:len(left)], "pasted bytes lost or reordered")
        self.assertGreaterEqual(len(left), 4000)

    def test_standard_input_elsewhere(self):
        # Standard output the terminal, standard input /dev/null (as xargs
        # gives its children): the terminal is asked all the same.
        for report, new_line in ((b"\x1b[3;61R", True), (b"\x1b[3;1R", False)):
            with self.subTest(report=report):
                term = range_run(self, tm.Answers(report), stdin_tty=False)
                self.check_end(term, tm.QUESTIONS + (b"\r\n" if new_line else b"")
                               + sc.RANGE_OUTPUT)

    def test_term_unset_is_asked(self):
        drive = hs.Drive(self)
        drive.put_save(sc.random_save())
        env = drive.env()
        env.pop("TERM", None)
        term = tm.Terminal(self, drive, ["9"], answers=tm.Answers(b"\x1b[3;61R"), env=env)
        self.check_end(term, tm.QUESTIONS + b"\r\n" + sc.RANGE_OUTPUT)

    def test_fionread_refused_counts_as_keys_waiting(self):
        # Keys typed ahead, the count of waiting input refused: nothing is
        # asked, and the keys stay for the next program.
        term = range_run(self, tm.Answers(b"\x1b[3;61R"), typed_ahead=b"cd\n",
                         before_exec=hs.ioctl_refuser(self, hs.FIONREAD))
        self.check_end(term, sc.RANGE_OUTPUT, b"cd\n")

    def test_two_runs_at_once(self):
        # Both on one terminal, asking through it: standard input /dev/null
        # (as sh gives a background command) or the terminal itself (as make
        # -j does). Each message whole on its line, each run ending, the
        # terminal's mode as it was and nothing left for the next program.
        quelvan = hs.QUELVAN.replace("'", "")
        scripts = ["'%s' 7 & '%s' 8 & wait" % (quelvan, quelvan),
                   "exec 3<&0; '%s' 7 <&3 & '%s' 8 <&3 & wait" % (quelvan, quelvan)]
        for script in scripts:
            for attempt in range(25):
                with self.subTest(script=script[:30], attempt=attempt):
                    drive = hs.Drive(self)
                    term = tm.Terminal(self, drive, [], command=["sh", "-c", script],
                                       answers=tm.EveryQuestion(b"\x1b[3;61R"))
                    self.assertEqual(term.finish(tm.ANSWER_WAIT * 2 + 10), 0, "a run hung")
                    shown = term.screen().replace(tm.QUESTIONS, b"")
                    self.assertEqual(shown, (b"\r\n" + sc.RANGE_OUTPUT) * 2)
                    self.assertEqual(term.mode(), term.mode_before)
                    self.assertEqual(term.next_program_reads(), b"")


class InTheBackground(unittest.TestCase):
    """The program as a background job of an interactive bash: it changes no
    mode of the terminal while another job is in the foreground, asks
    nothing, and waits for a key only once brought to the foreground."""

    def setUp(self):
        if not shutil.which("bash"):
            self.skipTest("no bash to run jobs")
        self.drive = hs.Drive(self)
        self.marks = 0
        env = self.drive.env(TERM="xterm", PS1="$ ", INPUTRC="/dev/null", HISTFILE="/dev/null")
        self.shell = tm.Terminal(self, self.drive, [], env=env, answers=tm.Answers(b"\x1b[3;61R"),
                                 command=["bash", "--norc", "--noprofile", "-i"])
        self.status = self.drive.root / "status"

    def command(self, line: bytes) -> None:
        """Types `line` at the prompt and waits until it has run."""
        self.marks += 1
        self.shell.send(line + b"; echo done$((%d))\n" % self.marks)
        self.assertTrue(self.shell.wait_for_output(b"done%d" % self.marks, 10),
                        self.shell.screen())

    def foreground_mode(self, before: bytes = b""):
        """The terminal's mode while a foreground job runs."""
        self.marks += 1
        mark = self.marks
        self.shell.send(before + b"echo sleeps$((%d)); sleep 1; echo woke$((%d))\n" % (mark, mark))
        self.assertTrue(self.shell.wait_for_output(b"sleeps%d" % mark, 10), self.shell.screen())
        time.sleep(0.5)
        mode = self.shell.mode()
        self.assertTrue(self.shell.wait_for_output(b"woke%d" % mark, 10), self.shell.screen())
        return mode

    def stty(self, name: str) -> bytes:
        self.command(b"stty -g > " + name.encode())
        return (self.drive.root / name).read_bytes()

    def finish(self, status: bytes) -> None:
        self.assertTrue(hs.wait_until(lambda: self.status.exists()
                                      and self.status.read_bytes().endswith(b"\n"), 10),
                        "the job did not end")
        self.assertEqual(self.status.read_bytes(), b"status " + status + b"\n")

    def test_range_message_from_the_background(self):
        # It runs while the line editor has the terminal, and `bg` is typed.
        self.drive.put_save(sc.random_save())
        found = self.stty("before")
        sampled = self.foreground_mode()
        self.shell.send(b"(sleep 0.5; '%s' 9; echo status $? > status) &\n"
                        % hs.QUELVAN.encode())
        time.sleep(1.5)
        self.assertEqual(self.foreground_mode(b"bg 2>/dev/null; "), sampled,
                         "the foreground job's terminal was changed")
        self.finish(b"0")
        self.assertEqual(self.stty("after"), found)
        self.assertIn(sc.RANGE_OUTPUT, self.shell.screen())
        self.assertNotIn(tm.CURSOR_QUESTION, self.shell.screen())

    def test_key_prompt_waits_for_the_foreground(self):
        # The failure's report is written from the background; the key wait
        # stops the job until `fg`, and then reads one key without echo.
        self.drive.set_state("missing-file", None)
        found = self.stty("before")
        sampled = self.foreground_mode()
        self.shell.send(b"(sleep 0.5; exec '%s' 1) & echo $! > pid\n" % hs.QUELVAN.encode())
        pid_file = self.drive.root / "pid"
        self.assertTrue(hs.wait_until(lambda: pid_file.exists()
                                      and pid_file.read_bytes().endswith(b"\n"), 10))
        pid = int(pid_file.read_bytes())
        self.assertTrue(hs.wait_until(lambda: sc.PROMPT_OUTPUT in self.shell.screen()
                                      and hs.process_state(pid) == "T", 10),
                        "the background job did not stop for input")
        self.assertEqual(self.foreground_mode(), sampled,
                         "the foreground job's terminal was changed")
        self.shell.send(b"fg; echo status $? > status\n")
        self.assertTrue(hs.wait_until(lambda: hs.sleeps_in_key_read(self, pid)
                                      and not self.shell.line_mode(), 10),
                        "no key wait on a raw terminal in the foreground")
        time.sleep(0.05)
        self.shell.send(b"x")
        self.finish(b"255")
        self.assertEqual(self.stty("after"), found)


class InTmux(unittest.TestCase):
    def test_range_message_at_column_61(self):
        # Standard input /dev/null, as xargs gives it: tmux is asked, the
        # message goes on a line of its own, and nothing is left for the
        # command after it.
        tmux, bash = shutil.which("tmux"), shutil.which("bash")
        if not tmux or not bash:
            self.skipTest("tmux or bash is missing (scripts/test-deps.sh installs them)")
        drive = hs.Drive(self)
        drive.put_save(sc.random_save())
        script = drive.root / "run.sh"
        script.write_text("printf %%60s | tr ' ' x; '%s' 7 </dev/null\n"
                          "read -r -t 0.5 left; echo \"left=[$left]\"; sleep 30\n"
                          % hs.QUELVAN.replace("'", ""))
        server = [tmux, "-S", str(drive.root / "tmux.socket"), "-f", "/dev/null"]
        env = drive.env(TERM="xterm")
        subprocess.run(server + ["new-session", "-d", "-x", "80", "-y", "24", bash, str(script)],
                       env=env, check=True, timeout=hs.RUN_SECONDS)
        self.addCleanup(subprocess.run, server + ["kill-server"], env=env,
                        stderr=subprocess.DEVNULL, timeout=hs.RUN_SECONDS)

        def pane() -> str:
            return subprocess.run(server + ["capture-pane", "-p"], env=env, capture_output=True,
                                  text=True, timeout=hs.RUN_SECONDS).stdout

        self.assertTrue(hs.wait_until(lambda: "left=" in pane(), 10), pane())
        lines = pane().splitlines()
        self.assertEqual(lines[:3], ["x" * 60, sc.RANGE_MESSAGE, "left=[]"])


class ShellAfterTheQuestion(unittest.TestCase):
    def test_ctrl_d_during_the_question_ends_no_shell(self):
        # Typed 50 ms into a 200 ms round trip, in an interactive bash.
        if not shutil.which("bash"):
            self.skipTest("no bash to type into")
        drive = hs.Drive(self)
        drive.put_save(sc.random_save())
        env = drive.env(TERM="xterm", PS1="$ ", INPUTRC="/dev/null", HISTFILE="/dev/null")
        answers = tm.Answers(b"\x1b[3;61R", delay=0.2, keys=b"\x04", keys_after=0.05)
        shell = tm.Terminal(self, drive, [], env=env, answers=answers,
                            command=["bash", "--norc", "--noprofile", "-i"])
        shell.send(b"'%s' 9; echo ran$((1+1))\n" % hs.QUELVAN.encode())
        self.assertTrue(shell.wait_for_output(b"ran2", 10), shell.screen())
        time.sleep(0.3)
        shell.send(b"echo still$((2+3))\n")
        self.assertTrue(shell.wait_for_output(b"still5", 5), "the shell ended")
        self.assertTrue(shell.alive())


class NoPrompt(unittest.TestCase):
    def test_failure_without_a_terminal_on_both_sides(self):
        for stdin_tty, stdout_tty in ((True, False), (False, True)):
            with self.subTest(stdin_tty=stdin_tty, stdout_tty=stdout_tty):
                term = tm.Terminal(self, missing_file_drive(self), ["1"],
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
        for tail, screen, after in (("4", tm.QUESTIONS + sc.RANGE_OUTPUT, save),
                                    ("2", b"", sc.patched(save, 2))):
            with self.subTest(tail=tail):
                drive = hs.Drive(self)
                drive.put_save(save)
                term = tm.Terminal(self, drive, [tail])
                self.assertEqual(term.finish(tm.ANSWER_WAIT + 5), 0, "waited for a key")
                self.assertEqual(term.screen(), screen)
                self.assertEqual(drive.save_path.read_bytes(), after)
                self.assertEqual(term.mode(), term.mode_before)


if __name__ == "__main__":
    hs.main()
