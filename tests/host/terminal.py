"""The program on a pseudo-terminal that is its controlling terminal, and
the terminal's side of the questions it asks, for the host tests that need a
terminal.
"""
import fcntl
import os
import resource
import select
import signal
import struct
import subprocess
import sys
import termios
import threading
import time
import unittest
from typing import Dict, List, Optional

import host_support as hs

XOFF, XON = b"\x13", b"\x11"


CURSOR_QUESTION = b"\x1b[6n"  # the cursor position report a terminal is asked for


ATTRIBUTES_QUESTION = b"\x1b[c"  # primary device attributes, which every terminal answers


QUESTIONS = CURSOR_QUESTION + ATTRIBUTES_QUESTION


ATTRIBUTES_ANSWER = b"\x1b[?62;22c"


ANSWER_WAIT = 2.0  # the program's wait for a terminal that answers nothing


# Runs the program as a shell runs a foreground job: in a process group of its
# own that owns the terminal, below a parent in the same session, so that stop
# signals stop it. Tells the program's process id on descriptor TELL.
JOB_RUNNER = """
import os, signal, sys
pid = os.fork()
if pid == 0:
    os.close(TELL)
    os.setpgid(0, 0)
    signal.signal(signal.SIGTTOU, signal.SIG_IGN)
    os.tcsetpgrp(0, os.getpid())
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    os.execv(sys.argv[1], sys.argv[1:])
os.write(TELL, b"%d" % pid)
os.close(TELL)
_, status = os.waitpid(pid, 0)
if os.WIFSIGNALED(status):
    signal.signal(os.WTERMSIG(status), signal.SIG_DFL)
    os.kill(os.getpid(), os.WTERMSIG(status))
sys.exit(os.WEXITSTATUS(status))
"""


class Answers:
    """How the terminal answers the questions: `cursor` and `attributes` are
    its replies (None: that question is not answered), sent `delay` seconds
    after the question shows, as over a slow link; `keys` are typed
    `keys_after` seconds after the question and before the replies."""

    def __init__(self, cursor: Optional[bytes], attributes: Optional[bytes] = ATTRIBUTES_ANSWER,
                 delay: float = 0.0, keys: bytes = b"", keys_after: float = 0.0):
        self.cursor, self.attributes, self.delay, self.keys = cursor, attributes, delay, keys
        self.keys_after = keys_after
        self.asked: Optional[float] = None

    def play(self, term: "Terminal") -> None:
        if not hs.wait_until(lambda: CURSOR_QUESTION in term.screen() or not term.alive()):
            return
        if CURSOR_QUESTION not in term.screen():
            return
        asked = self.asked = time.monotonic()
        if self.keys:
            time.sleep(self.keys_after)
            term.send(self.keys)
        time.sleep(max(0.0, asked + self.delay - time.monotonic()))
        if self.cursor:
            term.send(self.cursor)
        # A terminal answers only what it was asked; the second question
        # comes with the first.
        if self.attributes and ATTRIBUTES_QUESTION in term.screen():
            term.send(self.attributes)


class EveryQuestion:
    """A terminal that answers each question as it shows, at once, with
    `cursor` and the attributes: for runs that share it."""

    def __init__(self, cursor: bytes):
        self.cursor = cursor

    def play(self, term: "Terminal") -> None:
        answered = 0
        while term.alive():
            asked = term.screen().count(CURSOR_QUESTION)
            for _ in range(asked - answered):
                term.send(self.cursor + ATTRIBUTES_ANSWER)
            answered = asked
            time.sleep(0.001)


class Terminal:
    """The program run on a pseudo-terminal that is its controlling terminal.

    Output post-processing is off, so the master reads exactly the bytes the
    program wrote; input keeps the usual line mode, echo and signal keys, so
    that a program that forgot to change or restore them shows it.
    `nonblocking` leaves O_NONBLOCK on the terminal, as a careless program
    before it might; `paused` stops its output with XOFF before the start;
    `columns` sets its width; `ignored` are signals the caller ignores;
    `wrapper` goes in front of the program (strace, say); `job` runs it as a
    shell's foreground job; `command` runs in place of the program. `answers`
    plays the terminal's side of the cursor question (None: it answers
    nothing); `term` is the TERM it is run with. `controlling` False leaves
    the terminal not the program's controlling one; `user` runs it as that
    user; `before_exec` runs in the child last, just before the program.
    """

    def __init__(self, case: unittest.TestCase, drive: hs.Drive, args: List[str],
                 stdin_tty: bool = True, stdout_tty: bool = True, typed_ahead: bytes = b"",
                 nonblocking: bool = False, job: bool = False, paused: bool = False,
                 columns: int = 80, ignored=(), wrapper: Optional[List[str]] = None,
                 answers: Optional[Answers] = None, term: str = "xterm",
                 controlling: bool = True, user: Optional[int] = None, before_exec=None,
                 command: Optional[List[str]] = None, env: Optional[Dict[str, str]] = None):
        self.case = case
        self.drive = drive
        self.master, self.slave = os.openpty()
        case.addCleanup(os.close, self.master)
        case.addCleanup(os.close, self.slave)
        mode = termios.tcgetattr(self.slave)
        mode[1] &= ~termios.OPOST
        termios.tcsetattr(self.slave, termios.TCSANOW, mode)
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
        self.mode_before = termios.tcgetattr(self.slave)
        if nonblocking:
            os.set_blocking(self.slave, False)
        self.flags_before = fcntl.fcntl(self.slave, fcntl.F_GETFL)
        self.output = bytearray()
        self.lock = threading.Lock()
        if typed_ahead:
            os.write(self.master, typed_ahead)
            if not hs.wait_until(lambda: self.read_some(), 5):  # the echo of the type-ahead
                case.fail("no echo of the type-ahead")
            while self.read_some():  # a long one comes in parts
                pass
            self.output.clear()
        if paused:
            self.send(XOFF)
        self.file_output = drive.root / "stdout"
        self.stderr = drive.root / "stderr"
        tty_fd = 0 if stdin_tty else 1

        def start():
            signal.signal(signal.SIGINT, signal.SIG_DFL)  # whatever the test runner ignores
            for number in ignored:
                signal.signal(number, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            os.setsid()
            if controlling:
                fcntl.ioctl(tty_fd, termios.TIOCSCTTY, 0)
            if before_exec:
                before_exec()

        self.started = time.monotonic()  # no later than the program's own start
        self.key_wait_began: Optional[float] = None
        command = (wrapper or []) + (command or [hs.QUELVAN] + args)
        pass_fds = ()
        if job:
            told, tell = os.pipe()
            os.set_inheritable(tell, True)
            pass_fds = (tell,)
            command = [sys.executable, "-c", JOB_RUNNER.replace("TELL", str(tell))] + command
        with open(self.file_output, "wb") as out, open(self.stderr, "wb") as err:
            as_user = {} if user is None else {"user": user, "group": user, "extra_groups": []}
            self.process = subprocess.Popen(
                command, env=env or drive.env(TERM=term), cwd=drive.root,
                stdin=self.slave if stdin_tty else subprocess.DEVNULL,
                stdout=self.slave if stdout_tty else out, stderr=err, preexec_fn=start,
                pass_fds=pass_fds, **as_user)
        self.pid = self.process.pid
        if job:
            os.close(tell)
            with os.fdopen(told, "rb") as pipe:
                self.pid = int(pipe.read())
        # Started after the fork, so that no thread of ours is caught in it.
        self.reading = True
        self.reader = threading.Thread(target=self.read_all, daemon=True)
        self.reader.start()
        self.answerer: Optional[threading.Thread] = None
        if answers:
            self.answerer = threading.Thread(target=answers.play, args=(self,), daemon=True)
            self.answerer.start()
        case.addCleanup(self.stop)

    def read_some(self) -> bool:
        ready, _, _ = select.select([self.master], [], [], 0.05)
        if not ready:
            return False
        try:
            data = os.read(self.master, 4096)
        except OSError:
            return False
        with self.lock:
            self.output += data
        return bool(data)

    def read_all(self) -> None:
        while self.reading:
            self.read_some()

    def screen(self) -> bytes:
        with self.lock:
            return bytes(self.output)

    def wait_for_output(self, text: bytes, seconds: float = hs.RUN_SECONDS) -> bool:
        return hs.wait_until(lambda: text in self.screen(), seconds)

    def line_mode(self) -> bool:
        return bool(termios.tcgetattr(self.slave)[3] & termios.ICANON)

    def in_key_wait(self) -> bool:
        """The program sleeps in the read of a key."""
        return hs.sleeps_in_key_read(self.case, self.pid)

    def wait_for_key_read(self) -> bool:
        """True once the program waits for a key, with the terminal raw."""
        if not hs.wait_until(lambda: self.in_key_wait() or not self.alive()):
            return False
        self.key_wait_began = time.monotonic()
        time.sleep(0.05)
        return self.alive() and self.in_key_wait() and not self.line_mode()

    def state(self) -> str:
        """The program's process state letter: S sleeping, T stopped, ..."""
        return hs.process_state(self.pid)

    def alive(self) -> bool:
        return self.process.poll() is None

    def signal(self, number: int) -> None:
        os.kill(self.pid, number)

    def send(self, keys: bytes) -> None:
        os.write(self.master, keys)

    def finish(self, seconds: float = hs.RUN_SECONDS) -> Optional[int]:
        """Exit status (negative: the signal) or None if it did not end."""
        try:
            status = self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            return None
        if self.answerer:  # a late answer comes after the end, and must show if it shows
            self.answerer.join()
        self.stop_reading()
        while self.read_some():  # what the program wrote before it ended
            pass
        self.case.assertEqual(self.stderr.read_bytes(), b"", "the program wrote to standard error")
        return status

    def mode(self):
        return termios.tcgetattr(self.slave)

    def flags(self) -> int:
        return fcntl.fcntl(self.slave, fcntl.F_GETFL)

    def next_program_reads(self) -> bytes:
        """All that is left in the terminal's input, in order, as the next
        program would read it; the terminal's mode stays as it was."""
        mode = self.mode()
        raw = termios.tcgetattr(self.slave)
        raw[3] &= ~(termios.ICANON | termios.ECHO)
        raw[6][termios.VMIN], raw[6][termios.VTIME] = 0, 0
        termios.tcsetattr(self.slave, termios.TCSANOW, raw)
        blocking = os.get_blocking(self.slave)
        os.set_blocking(self.slave, True)
        left = b""
        try:
            while True:
                data = os.read(self.slave, 4096)
                if not data:
                    break
                left += data
        finally:
            os.set_blocking(self.slave, blocking)
            termios.tcsetattr(self.slave, termios.TCSANOW, mode)
        return left

    def stop_reading(self) -> None:
        self.reading = False
        self.reader.join()

    def stop(self) -> None:
        if self.alive():
            if self.pid != self.process.pid:
                try:
                    os.kill(self.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            self.process.kill()
            self.process.wait()
        self.stop_reading()
